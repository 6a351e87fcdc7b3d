#pragma once
// libzip's own words for one of its error codes, for error texts.
#include <zip.h>

#include <string>

namespace velto::core {

inline std::string zip_code_text(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

}  // namespace velto::core
