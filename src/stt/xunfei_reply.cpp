/*
 * Reads replies of the transcription service: the result code, the message, a user-facing error
 * text, and the recognised segments. xunfei_reply_json turns a body into JSON, wrapping it as an
 * error reply if it does not parse, so the other functions can work on one kind of value. They
 * look members up through helpers that give null for a missing key or a value that is not an
 * object, and so treat an odd shape as absent. xunfei_lattice_parse builds timed segments from the
 * nested result, or returns an error text when it finds none.
 */
#include "stt/xunfei_reply.h"

#include "core/desktop_log.h"
#include "net/http.h"
#include "core/json_parse.h"
#include "core/text.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>

namespace velto::stt {

namespace {

// Accepts a JSON integer or a string of decimal digits with an optional sign: 10401, "10401" and
// "+0" read, while 1.0, " 5" and "" do not.
std::optional<std::int64_t> integer_of(const Json& v) {
  if (v.is_number_integer()) {
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      // An unsigned value above INT64_MAX is refused, as the cast would change its value.
      if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
      return static_cast<std::int64_t>(u);
    }
    return v.get<std::int64_t>();
  }
  if (!v.is_string()) return std::nullopt;
  std::string_view s = v.get_ref<const std::string&>();
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    // The sign is taken off because std::from_chars does not accept a plus. The digit check below
    // then also rejects a second sign, as in "+-5".
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parsed with its sign so INT64_MIN reads too.
  const std::string signed_text = (negative ? "-" : "") + std::string(s);
  std::int64_t out = 0;
  const auto [end, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), out);
  // Digits alone do not guarantee a fit; a number too large for 64 bits fails here.
  if (ec != std::errc() || end != signed_text.data() + signed_text.size()) return std::nullopt;
  return out;
}

const Json* member(const Json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  const auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

std::string message_or(const Json& reply, std::string_view fallback) {
  // A "message" that is present but not a string gives the fallback at once; "desc" is not tried
  // then.
  if (const Json* m = member(reply, "message")) return m->is_string() ? m->get<std::string>() : std::string(fallback);
  if (const Json* d = member(reply, "desc"); d && d->is_string()) return d->get<std::string>();
  return std::string(fallback);
}

const Json* pointer(const Json& j, const char* p) {
  const Json::json_pointer ptr(p);
  // The path is tested first because at() throws when part of it is missing.
  return j.contains(ptr) ? &j.at(ptr) : nullptr;
}

// A number, or a text that reads as a decimal number, in milliseconds.
std::optional<double> millis_of(const Json* v) {
  if (!v) return std::nullopt;
  if (v->is_number()) return v->get<double>();
  if (!v->is_string()) return std::nullopt;
  std::string_view s = v->get_ref<const std::string&>();
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    // With the plus removed, "+-5" would otherwise read as -5.
    if (s.starts_with('-')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  double out = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole text has to be used up, so "120ms" is not taken as 120.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return out;
}

// `key`, or `alternate` only when `key` is absent.
const Json* either(const Json& item, const char* key, const char* alternate) {
  if (const Json* v = member(item, key)) return v;
  return member(item, alternate);
}

// Walks json_1best.st.rt, then each "ws" slot, and joins the "w" of the first "cw" entry of each
// slot; further entries are ignored. A level of the wrong type adds nothing, and the walk goes on
// with its siblings.
std::string lattice_text(const Json& item) {
  std::string text;
  const Json* st = pointer(item, "/json_1best/st");
  const Json* rt = st ? member(*st, "rt") : nullptr;
  if (!rt || !rt->is_array()) return text;
  for (const Json& r : *rt) {
    const Json* ws = member(r, "ws");
    if (!ws || !ws->is_array()) continue;
    for (const Json& slot : *ws) {
      const Json* cw = member(slot, "cw");
      // The emptiness test protects the [0] below, which is undefined on an empty constant array.
      if (!cw || !cw->is_array() || cw->empty()) continue;
      if (const Json* w = member((*cw)[0], "w"); w && w->is_string()) text += w->get_ref<const std::string&>();
    }
  }
  return text;
}

}  // namespace

std::optional<std::int64_t> xunfei_reply_code(const Json& reply) {
  const Json* c = member(reply, "code");
  return c ? integer_of(*c) : std::nullopt;
}

// A missing or unreadable code does not equal 0, so it is not a success.
bool xunfei_reply_code_ok(const Json& reply) { return xunfei_reply_code(reply) == 0; }

bool xunfei_reply_ok(const Json& reply) {
  if (xunfei_reply_code_ok(reply)) return true;
  const Json* ok = member(reply, "ok");
  // The integer 1 passes even when "code" is missing or not 0; the boolean true does not.
  return ok && ok->is_number_integer() && ok->get<std::int64_t>() == 1;
}

std::string xunfei_reply_message(const Json& reply) { return message_or(reply, "讯飞转写失败"); }

std::string xunfei_upload_reply_message(const Json& reply) { return message_or(reply, "讯飞上传失败"); }

std::string xunfei_ost_error_text(const Json& reply, long status, std::string_view body) {
  const auto code = xunfei_reply_code(reply);
  // Without a code the reply itself says too little, so the HTTP status and the raw body are shown
  // instead.
  if (!code) {
    return fmt::format("讯飞 OST HTTP {}: {}", net::http::status_text(status), core::redact_log_text(body));
  }
  switch (*code) {
    case 11200:
      return "讯飞 AppID 未开通「极速录音转写大模型」服务，或免费额度已过期/用尽（错误码 11200 licc failed）。"
             "请在讯飞控制台为该 AppID 开通该服务并领取/购买额度后重试。";
    case 11201: return "讯飞当日调用量已超限（错误码 11201），请次日重试或提升额度。";
    case 11202:
    case 11203: return "讯飞并发/流控超限（错误码 11202/11203），请稍后重试。";
    default: return fmt::format("讯飞 OST 错误 {}：{}", *code, core::redact_log_text(xunfei_reply_message(reply)));
  }
}

bool xunfei_task_not_found(const Json& reply) {
  if (xunfei_reply_code(reply) == 10401) return true;
  const Json* m = member(reply, "message");
  return m && m->is_string() && text::ascii_iequals(m->get_ref<const std::string&>(), "no data found");
}

// The code -1 keeps xunfei_reply_ok false for such a reply. It also sends xunfei_ost_error_text to
// its default branch, with the text as the message, not to the HTTP wording.
Json xunfei_error_reply_json(std::string_view text) { return Json{{"code", -1}, {"message", std::string(text)}}; }

Json xunfei_reply_json(std::string_view body) {
  if (auto j = core::parse_json(body)) return std::move(*j);
  return xunfei_error_reply_json(body);
}

std::expected<XunfeiLattice, std::string> xunfei_lattice_parse(const Json& reply) {
  const Json* lattice = pointer(reply, "/data/result/lattice");
  // The second place is tried only when the first is absent. A value at the first place that is
  // not an array ends in the error below.
  if (!lattice) lattice = pointer(reply, "/data/lattice");
  if (!lattice || !lattice->is_array()) return std::unexpected(std::string("讯飞结果缺少 lattice"));
  XunfeiLattice out;
  for (const Json& item : *lattice) {
    const std::string raw = lattice_text(item);
    const std::string_view text = text::trim(raw);
    if (text.empty()) continue;
    const Json* st = pointer(item, "/json_1best/st");
    double start = 0;
    // The item's own time comes first, then the "bg" inside "st", then 0. "bg" on the item stands
    // in only for an absent "begin"; if "begin" is there but unreadable, the one inside "st" is
    // tried next. A begin of "1250" gives 1.25 seconds.
    if (auto v = millis_of(either(item, "begin", "bg"))) {
      start = *v / 1000;
    } else if (auto w = millis_of(st ? member(*st, "bg") : nullptr)) {
      start = *w / 1000;
    }
    double end = start;
    if (auto v = millis_of(either(item, "end", "ed"))) {
      // An end before the start is raised to it: start 2000 and end 1500 both give 2.0. With no
      // readable end the segment has zero length.
      end = std::max(*v / 1000, start);
    } else if (auto w = millis_of(st ? member(*st, "ed") : nullptr)) {
      end = std::max(*w / 1000, start);
    }
    out.segments.push_back(Json{{"start_sec", start},
                                {"end_sec", end},
                                {"text", std::string(text)},
                                {"confidence", nullptr},
                                {"low_confidence", false},
                                {"kind", "speech"}});
    // Texts are joined with no separator, in the order of the reply.
    out.full_text += text;
  }
  // Must precede the back() call below, which needs at least one segment.
  if (out.segments.empty()) return std::unexpected(std::string("讯飞 lattice 未解析出语段"));
  // The end of the last kept segment in reply order; items with blank text do not count.
  out.duration_sec = out.segments.back()["end_sec"].get<double>();
  return out;
}

}  // namespace velto::stt
