// LLM settings resolution: the URL and transport policy, the key rule, the
// environment path, and the request records as the command layer reads them.
#include "postprocess/llm_config.h"

#include "keys/api_keys.h"
#include "core/json_reader.h"
#include "postprocess/requests.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velto::postprocess {
namespace {

// The tests compare error text as a whole, so rewording a message in the resolver means changing
// it here too.
constexpr std::string_view kInvalid = "自动标点服务地址无效，请检查 API 基址。";
constexpr std::string_view kHttpsOnly = "自动标点服务地址必须为 HTTPS；本地开发仅允许 loopback HTTP。";
constexpr std::string_view kNoDefaultKey = "本地未找到 API Key（标识：default）。请在「环境 → LLM 配置」重新填写并保存。";

// SetUp and TearDown both clear this list. A variable that a test sets but that is missing here
// would stay in the process and change the outcome of later tests.
const char* const kEnv[] = {"VELTO_POSTPROCESS_PROVIDER",  "VELTO_POSTPROCESS_BASE_URL",
                            "VELTO_POSTPROCESS_MODEL",     "VELTO_POSTPROCESS_API_KEY_ID",
                            "VELTO_POSTPROCESS_API_KEY",   "VELTO_POSTPROCESS_ALLOW_INSECURE_HTTP",
                            "VELTO_LLM_SECRET_FORCE_FILE"};

// Gives each test its own data root, an in-memory credential store and an environment without the
// postprocess variables, so a key can only come from what the test itself supplies.
class LlmConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kEnv) ::unsetenv(v);
    // The fixture keeps its own reference to the store it hands over, so a test can ask
    // read_calls() whether resolving a config looked for a key at all.
    store = std::make_shared<platform::MemoryCredentialStore>();
    keys::set_credential_store(store);
  }
  void TearDown() override {
    for (const char* v : kEnv) ::unsetenv(v);
    keys::set_credential_store(nullptr);
  }
  // Leaves provider and api_key_id at the record's defaults; tests that need them set them on the
  // returned value.
  static PostprocessRuntimeBridge runtime(std::string base, std::string model = "m", bool insecure = false,
                                          std::string key = "") {
    PostprocessRuntimeBridge r;
    r.base_url = std::move(base);
    r.model = std::move(model);
    r.allow_insecure_http = insecure;
    r.api_key = std::move(key);
    return r;
  }
  test::TempDir root;
  std::shared_ptr<platform::MemoryCredentialStore> store;
};

// The path decides what is appended. An empty path gets /v1/chat/completions, a path such as /v1
// or /openai gets /chat/completions once its trailing slashes are dropped, and a path already
// ending in /chat/completions stays as typed, even with a slash after it. Query and fragment
// survive.
TEST_F(LlmConfig, ChatCompletionsUrlTable) {
  struct Case {
    std::string base;
    bool insecure;
    std::string expected;  // the URL, or the failure text
  };
  const std::vector<Case> cases = {
      {" https://API.Example.com ", false, "https://api.example.com/v1/chat/completions"},
      {"https://h/", false, "https://h/v1/chat/completions"},
      {"https://h/v1/", false, "https://h/v1/chat/completions"},
      {"https://h/v1//", false, "https://h/v1/chat/completions"},
      {"https://h/api/chat/completions/", false, "https://h/api/chat/completions/"},
      {"https://h:8443/openai?key=x#f", false, "https://h:8443/openai/chat/completions?key=x#f"},
      {"https://h/chat/completions", false, "https://h/chat/completions"},
      {"http://127.0.0.1:11434", false, std::string(kHttpsOnly)},
      {"http://127.0.0.1:11434", true, "http://127.0.0.1:11434/v1/chat/completions"},
      {"http://0x7f.1/", true, "http://127.0.0.1/v1/chat/completions"},
      {"http://LOCALHOST:11434/v1", true, "http://localhost:11434/v1/chat/completions"},
      {"http://[0:0::1]:8080", true, "http://[::1]:8080/v1/chat/completions"},
      {"http://127.0.0.2:11434", true, std::string(kHttpsOnly)},
      {"http://192.168.1.5:11434", true, std::string(kHttpsOnly)},
      {"http://mylocalhost:11434", true, std::string(kHttpsOnly)},
      {"ftp://h/", true, std::string(kHttpsOnly)},
      {"localhost:11434", true, std::string(kHttpsOnly)},
      {"127.0.0.1:11434", true, std::string(kInvalid)},
      {"api.example.com/v1", false, std::string(kInvalid)},
      {"", false, std::string(kInvalid)},
      {"https://", false, std::string(kInvalid)},
  };
  for (const auto& c : cases) {
    const auto r = llm_chat_completions_url(c.base, c.insecure);
    EXPECT_EQ(r ? r->href() : r.error(), c.expected) << c.base;
  }
}

TEST_F(LlmConfig, LoopbackHostsAreExactlyThree) {
  EXPECT_TRUE(is_loopback_llm_host("127.0.0.1"));
  EXPECT_TRUE(is_loopback_llm_host("localhost"));
  EXPECT_TRUE(is_loopback_llm_host("[::1]"));
  for (const auto* h : {"127.0.0.2", "localhost.example", "LOCALHOST", "::1", ""}) {
    EXPECT_FALSE(is_loopback_llm_host(std::string(h))) << h;
  }
  EXPECT_FALSE(is_loopback_llm_host(std::nullopt));
}

// Each typed field is trimmed before use, and a typed key is taken without any stored one.
TEST_F(LlmConfig, RuntimeSettingsTrimAndDefault) {
  auto r = runtime("  https://h.example  ", "  qwen  ", false, "  typed-key  ");
  r.provider = "  deepseek ";
  const auto c = resolve_llm_config_from_runtime(r, root.path());
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->provider, "deepseek");
  EXPECT_EQ(c->model, "qwen");
  EXPECT_EQ(c->api_key, "typed-key");
  EXPECT_EQ(c->chat_completions_url.href(), "https://h.example/v1/chat/completions");

  r.provider = "";
  EXPECT_EQ(resolve_llm_config_from_runtime(r, root.path())->provider, "openai-compatible");
  // Both fields are blank here, and the address message shows that the URL is checked before the
  // model.
  EXPECT_EQ(resolve_llm_config_from_runtime(runtime(" ", " "), root.path()).error(), "未配置自动标点服务地址。");
  // U+3000, the ideographic space, counts as blank too, so this model name trims to nothing.
  EXPECT_EQ(resolve_llm_config_from_runtime(runtime("https://h", " \u3000"), root.path()).error(), "未配置自动标点模型。");
}

TEST_F(LlmConfig, PlaceholderKeyOnlyForAllowedLoopbackAndWithoutReadingTheStore) {
  for (const auto* base : {"http://[::1]:8080", "http://127.0.0.1:1", "https://localhost:8443"}) {
    const auto c = resolve_llm_config_from_runtime(runtime(base, "m", true), root.path());
    ASSERT_TRUE(c) << base << ": " << c.error();
    EXPECT_EQ(c->api_key, kLoopbackPlaceholderApiKey) << base;
  }
  EXPECT_EQ(store->read_calls(), 0);

  // Without the flag an https loopback URL reads the key storage.
  const auto c = resolve_llm_config_from_runtime(runtime("https://localhost:8443", "m", false, " \t"), root.path());
  // The typed key " \t" trims to nothing, so it counts as absent and the lookup goes on to the id
  // "default".
  EXPECT_EQ(c.error(), kNoDefaultKey);
  EXPECT_GT(store->read_calls(), 0);
}

// The lookup goes from the stored key for the id to VELTO_POSTPROCESS_API_KEY, and fails with a
// message naming the id it used.
TEST_F(LlmConfig, KeyFromStoreThenEnvironment) {
  ASSERT_TRUE(keys::write_llm_api_key(root.path(), "work-1", "stored-work"));
  auto r = runtime("https://h");
  r.api_key_id = " work-1 ";
  EXPECT_EQ(resolve_llm_config_from_runtime(r, root.path())->api_key, "stored-work");

  // Ids that look like keys or hold other characters fall back to "default".
  for (const auto& id : std::vector<std::string>{"sk-abc", "Bearer x", "a b", "a.b", std::string(49, 'a')}) {
    // The 49 letters contain only permitted characters, so it is the length that rejects that id.
    // The message names "default", not the id that was given.
    r.api_key_id = id;
    EXPECT_EQ(resolve_llm_config_from_runtime(r, root.path()).error(), kNoDefaultKey) << id;
  }
  ::setenv("VELTO_POSTPROCESS_API_KEY", "  env-key  ", 1);
  // The id is still the last rejected one, so nothing is stored for it and the trimmed variable
  // supplies the key.
  EXPECT_EQ(resolve_llm_config_from_runtime(r, root.path())->api_key, "env-key");
  ::setenv("VELTO_POSTPROCESS_API_KEY", "   ", 1);
  // A blank variable doesn't count as a key. This id is well formed, so the message names it
  // instead of "default".
  r.api_key_id = "missing_id";
  EXPECT_EQ(resolve_llm_config_from_runtime(r, root.path()).error(),
            "本地未找到 API Key（标识：missing_id）。请在「环境 → LLM 配置」重新填写并保存。");
}

// The steps build on each other: variables set earlier stay set, so the order of the blocks
// matters.
TEST_F(LlmConfig, EnvironmentPath) {
  EXPECT_EQ(resolve_llm_config_from_env(std::nullopt, root.path()).error(),
            "未配置 LLM：请在「环境 → LLM 配置」填写连接信息，或设置 VELTO_POSTPROCESS_BASE_URL。");
  ::setenv("VELTO_POSTPROCESS_BASE_URL", "http://127.0.0.1:11434", 1);
  // The insecure address would fail as well, so the model message shows that a missing model is
  // reported first.
  EXPECT_EQ(resolve_llm_config_from_env(std::nullopt, root.path()).error(),
            "未配置自动标点模型：请设置 VELTO_POSTPROCESS_MODEL。");
  ::setenv("VELTO_POSTPROCESS_MODEL", "", 1);
  ::setenv("VELTO_POSTPROCESS_API_KEY", "k", 1);
  // An empty model counts as set on this path, unlike in the runtime settings, so resolving gets
  // as far as the transport rule.
  EXPECT_EQ(resolve_llm_config_from_env(std::nullopt, root.path()).error(), kHttpsOnly);

  // The flag is "1" or "true" in any letter case, compared without trimming; " true" and "true "
  // below therefore leave it off.
  for (const auto* flag : {"1", "TRUE", "tRuE"}) {
    ::setenv("VELTO_POSTPROCESS_ALLOW_INSECURE_HTTP", flag, 1);
    const auto c = resolve_llm_config_from_env(std::nullopt, root.path());
    ASSERT_TRUE(c) << flag;
    EXPECT_EQ(c->model, "");
    EXPECT_EQ(c->provider, "openai-compatible");
    EXPECT_EQ(c->api_key, "k");  // no placeholder on this path
  }
  for (const auto* flag : {" true", "yes", "0", "true "}) {
    ::setenv("VELTO_POSTPROCESS_ALLOW_INSECURE_HTTP", flag, 1);
    EXPECT_EQ(resolve_llm_config_from_env(std::nullopt, root.path()).error(), kHttpsOnly) << flag;
  }
  ::setenv("VELTO_POSTPROCESS_PROVIDER", "", 1);
  ::setenv("VELTO_POSTPROCESS_BASE_URL", "https://h", 1);
  // An unset provider becomes "openai-compatible", but one set to the empty string is kept empty.
  EXPECT_EQ(resolve_llm_config_from_env(std::nullopt, root.path())->provider, "");
  ::setenv("VELTO_POSTPROCESS_BASE_URL", "", 1);
  // An empty address is set, so it reaches the URL parser and is invalid rather than "not
  // configured".
  EXPECT_EQ(resolve_llm_config_from_env(std::nullopt, root.path()).error(), kInvalid);
  ::setenv("VELTO_POSTPROCESS_BASE_URL", "https://h\xff", 1);  // not UTF-8: counts as unset
  EXPECT_EQ(resolve_llm_config_from_env(std::nullopt, root.path()).error(),
            "未配置 LLM：请在「环境 → LLM 配置」填写连接信息，或设置 VELTO_POSTPROCESS_BASE_URL。");

  // Runtime settings win over the environment.
  EXPECT_EQ(resolve_llm_config_from_env(runtime("https://r", "rm", false, "rk"), root.path())->model, "rm");
}

TEST_F(LlmConfig, RequestRecordsDecodeByTheirRules) {
  using core::jr::read;
  // The record accepts base_url as well as baseUrl. Null is fine for the optional members, but the
  // plain string and bool members below reject it.
  const auto bridge = read<PostprocessRuntimeBridge>(
      Json::parse(R"({"provider":"p","base_url":"b","model":"m","apiKeyId":null,"promptOverrides":null})"));
  EXPECT_EQ(bridge.base_url, "b");
  EXPECT_FALSE(bridge.api_key_id);
  EXPECT_THROW(read<PostprocessRuntimeBridge>(Json::parse(R"({"provider":"p","baseUrl":"b","model":"m","apiKey":null})")),
               core::jr::ReadError);
  EXPECT_THROW(read<PostprocessRuntimeBridge>(
                   Json::parse(R"({"provider":"p","baseUrl":"b","model":"m","allowInsecureHttp":null})")),
               core::jr::ReadError);

  // A record may also come as an array, read by position, and so may the records nested in it.
  // Trailing members can be left out, which leaves runtime unset.
  const auto req = read<PostprocessAutoPunctuateRequest>(
      Json::parse(R"(["auto_punctuate", null, "u1", "t", ["s"], [["prev", "a"]]])"));
  EXPECT_EQ(req.segment_uid, "u1");
  ASSERT_EQ(req.neighbor_context.size(), 1u);
  EXPECT_EQ(req.neighbor_context[0].text, "a");
  EXPECT_FALSE(req.runtime);
  // This array ends before the text, which is required.
  EXPECT_THROW(read<PostprocessAutoPunctuateRequest>(Json::parse(R"(["auto_punctuate", null, "u1"])")),
               core::jr::ReadError);
  // Null is not read as an empty list here.
  EXPECT_THROW(read<PostprocessAutoPunctuateRequest>(
                   Json::parse(R"({"task":"t","segment_uid":"u","text":"x","neighbor_snippets":null})")),
               core::jr::ReadError);
  // This record takes segment_uid but not the camelCase spelling, so the required member counts as
  // missing.
  EXPECT_THROW(read<PostprocessAutoPunctuateRequest>(Json::parse(R"({"task":"t","segmentUid":"u","text":"x"})")),
               core::jr::ReadError);
}

}  // namespace
}  // namespace velto::postprocess
