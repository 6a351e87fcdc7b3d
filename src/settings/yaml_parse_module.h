#pragma once
// What libvelto-yaml.so offers: one YAML document read into the generic tree
// (settings/yaml_parse_module.cpp, linked against yaml-cpp), opened with the
// first document read.
#include "settings/yaml_document.h"

#include <cstddef>
#include <string>

extern "C" {
// 1 with the tree in `out`, or 0 with the refusal's text in `error`.
int velto_yaml_parse_document(const char* text, std::size_t size, velto::settings::YamlNode* out, std::string* error);
}
