#pragma once
// What libvelto-simdjson.so offers: simdjson's lexing of large texts into the
// trees the readers use. Its own code (core/simdjson_module.cpp) linked
// against simdjson, opened with the first large text; smaller texts are read
// by nlohmann alone, which builds the same trees.
#include "core/json.h"
#include "core/json_parse.h"

#include <cstddef>
#include <vector>

extern "C" {
// Each returns 1 with the tree in `out`, or 0 when simdjson refuses the text.
// parse_json's tree: every integer that fits is signed.
int velto_simdjson_parse(const char* text, std::size_t size, velto::Json* out);
// nlohmann's own number kinds; 0 also when a kind cannot be told for sure.
int velto_simdjson_parse_exact(const char* text, std::size_t size, velto::Json* out);
int velto_simdjson_parse_document_exact(const char* text, std::size_t size, velto::OJson* out);
int velto_simdjson_validate_utf8(const char* text, std::size_t size);
// parse_flat_array_object's members, read without a tree.
int velto_simdjson_parse_flat_array_object(const char* text, std::size_t size,
                                           std::vector<velto::core::FlatArrayMember>* out);
}
