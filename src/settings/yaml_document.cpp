/*
 * Forwards YAML text to libvelto-yaml.so and turns its 0-or-1 result into a std::expected holding
 * the tree or the error text.
 */
#include "settings/yaml_document.h"

#include "platform/library_forwarders.h"
#include "settings/yaml_parse_module.h"

namespace velto::settings {

namespace {

#define VELTO_YAML_FUNCTIONS(X) X(velto_yaml_parse_document)

struct YamlApi {
  VELTO_YAML_FUNCTIONS(VELTO_FUNCTION_MEMBER)
};

const YamlApi& yaml_api() {
  // A function-local static, so the table is loaded on the first call and reused by later ones.
  static const auto loaded = VELTO_LOAD_FUNCTION_TABLE(YamlApi, VELTO_YAML_FUNCTIONS, "libvelto-yaml.so");
  return platform::table_or_end(loaded);
}

}  // namespace

std::expected<YamlNode, std::string> parse_yaml_document(std::string_view text) {
  YamlNode out;
  std::string error;
  if (yaml_api().velto_yaml_parse_document(text.data(), text.size(), &out, &error) == 0) {
    return std::unexpected(std::move(error));
  }
  return out;
}

}  // namespace velto::settings
