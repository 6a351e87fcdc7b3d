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
// libraries keep threads and global state). Otherwise the loader's text.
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
