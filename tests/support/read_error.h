/*
 * Turns the outcome of a read into a string a test can compare: the message of a caught ReadError,
 * or a fixed marker when nothing is thrown. Exceptions of other types pass through to the test.
 */
#pragma once
// The reader's error text for a JSON text, or "<accepted>".
#include "core/json_struct.h"

#include <string>

namespace velto::test {

template <class T>
std::string read_error(const std::string& json_text) {
  try {
    (void)core::jr::read<T>(Json::parse(json_text));
  } catch (const core::jr::ReadError& e) {
    return e.what();
  }
  return "<accepted>";
}

template <class T>
std::string document_error(const std::string& text) {
  try {
    (void)core::jr::read_document<T>(text);
  } catch (const core::jr::ReadError& e) {
    return e.what();
  }
  return "<accepted>";
}

struct ReadCase {
  const char* input;
  const char* error;
};

}  // namespace velto::test
