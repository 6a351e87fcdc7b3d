#pragma once
// A library the program calls under the library's own function names without
// linking it: the program defines each function as a call through the table
// of the library's module, loaded with the first call. The callers include
// the library's headers as usual. The definitions are hidden, so libraries
// loaded later bind to the real functions, and the module lookup (which also
// searches the program's own scope) never finds a forwarder.
//
// A forwarding file includes the library's headers between
//   #pragma GCC visibility push(hidden)  …  #pragma GCC visibility pop
// (with any export macro of the headers emptied), declares the table with
//   VELTO_FORWARDED_LIBRARY(icu_api, IcuApi, VELTO_ICU_FUNCTIONS, "libvelto-icu.so")
// and then, per function,
//   VELTO_FORWARD(icu_api, UBool, u_isalpha, (UChar32 c), (c))
#include "platform/program_module.h"

#include <expected>
#include <string>

namespace velto::platform {

// Without its library none of the callers can go on: the program ends with
// the loader's text (an installation missing its modules).
[[noreturn]] void library_module_missing(const std::string& why);

template <typename Table>
const Table& table_or_end(const std::expected<Table, std::string>& loaded) {
  if (!loaded) library_module_missing(loaded.error());
  return *loaded;
}

}  // namespace velto::platform

// The table `Table` of the X-list `FUNCTIONS` and its accessor `api()`,
// loaded from `file` with the first call.
#define VELTO_FORWARDED_LIBRARY(api, Table, FUNCTIONS, file)                     \
  namespace {                                                                    \
  struct Table {                                                                 \
    FUNCTIONS(VELTO_FUNCTION_MEMBER)                                             \
  };                                                                             \
  const Table& api() {                                                           \
    static const auto loaded = VELTO_LOAD_FUNCTION_TABLE(Table, FUNCTIONS, file); \
    return ::velto::platform::table_or_end(loaded);                              \
  }                                                                              \
  }

#define VELTO_FORWARD(api, ret, name, params, args) \
  extern "C" ret name params { return api().name args; }
