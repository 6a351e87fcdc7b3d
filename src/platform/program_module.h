#pragma once
// The program's own shared modules, opened when first needed. Libraries that
// only some commands use (FFmpeg, SDL2, Rubber Band, GTK and what they pull
// in: well over a hundred shared objects) cost every start tens of
// milliseconds in the dynamic loader; the program links none of them, and a
// small module that links them is opened instead when one is needed. Its
// functions are looked up by name into a table.
#include <expected>
#include <string>
#include <string_view>

namespace velto::platform {

// The module's handle: found beside the running program (a build tree) or in
// lib/velto-desktop/ of an installation, opened once and never closed (the
// libraries keep threads and global state); the loader's text when it does
// not open. Without such a file, the program's own scope: a program that
// links the libraries itself needs no module.
std::expected<void*, std::string> open_program_module(std::string_view file_name);

// `name` in the module or the libraries it links, or nullptr.
void* module_symbol(void* module, const char* name);

// Fills `fn` with the function `name`; false when the module has none.
template <typename Fn>
bool bind_function(void* module, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(module_symbol(module, name));
  return fn != nullptr;
}

}  // namespace velto::platform

// A table of functions is a struct with one member per name of an X-list:
//   #define MY_FUNCTIONS(X) X(lib_open) X(lib_close)
//   struct MyApi { MY_FUNCTIONS(VELTO_FUNCTION_MEMBER) };
// filled once from its module by
//   VELTO_LOAD_FUNCTION_TABLE(MyApi, MY_FUNCTIONS, "libvelto-my.so")
// which is an std::expected<MyApi, std::string>: the module's failure, or
// "no NAME (MODULE …)" for the first function it lacks.
// Names are looked up as the headers spell them after macro expansion (ICU's
// u_isalpha is u_isalpha_72).
#define VELTO_FUNCTION_MEMBER(name) decltype(&::name) name = nullptr;
#define VELTO_FUNCTION_NAME_(name) #name
#define VELTO_FUNCTION_NAME(name) VELTO_FUNCTION_NAME_(name)
#define VELTO_BIND_FUNCTION_(name)                                                   \
  if (!::velto::platform::bind_function(module, VELTO_FUNCTION_NAME(name), table.name)) \
    return std::unexpected(std::string("no " #name " (") + module_file + " missing or incomplete)");
#define VELTO_LOAD_FUNCTION_TABLE(Table, FUNCTIONS, file)                       \
  ([]() -> std::expected<Table, std::string> {                                  \
    const char* const module_file = file;                                       \
    auto opened = ::velto::platform::open_program_module(module_file);          \
    if (!opened) return std::unexpected(opened.error());                        \
    void* module = *opened;                                                     \
    Table table;                                                                \
    FUNCTIONS(VELTO_BIND_FUNCTION_)                                             \
    return table;                                                               \
  }())
