// Built-in page shown until the real front end is embedded: it speaks the
// page bridge (commands, pushes, close request) and reports the style nonce.
const PLACEHOLDER = "__SHELL_STYLE_" + "NONCE__";

function invoke(cmd, args) {
  return fetch("/__ipc/" + cmd, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(args || {}),
  }).then(async (r) => {
    const body = await r.json();
    if (r.status !== 200) throw body;
    return body;
  });
}

window.__VELTO_BRIDGE__ = {
  push(message) {
    if (message && message.type === "event" && message.event === "velto://close-requested") {
      invoke("__shell_close_response", { allow: true }).catch(() => {});
    }
  },
};

if (location.protocol === "http:") {
  const events = new EventSource("/__events");
  events.onmessage = (e) => window.__VELTO_BRIDGE__.push(JSON.parse(e.data));
}

const probe = document.getElementById("velto-shell-style-csp-nonce");
const nonce = probe ? probe.nonce || probe.getAttribute("nonce") || "" : "";
const state = !probe || !nonce ? "no-probe" : nonce === PLACEHOLDER ? "placeholder" : "runtime";
if (state === "runtime") {
  const style = document.createElement("style");
  style.nonce = nonce;
  style.textContent = ".version { color: #ffd166; font-size: 20px; }";
  document.head.appendChild(style);
}
invoke("ui_desktop_log", {
  level: "INFO",
  message: "parity csp: style_nonce=" + (state === "runtime" ? "present" : "missing") + " probe=" + state,
}).catch(() => {});
invoke("app_version")
  .then((v) => {
    document.getElementById("version").textContent = "版本 " + v;
  })
  .catch(() => {});
