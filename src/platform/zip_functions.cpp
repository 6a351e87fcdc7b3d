// libzip for workbooks, Word documents, bundles and runtime archives, from
// libvelto-zip.so: opened with the first ZIP a command reads or writes
// instead of at every start (with the compression libraries it links).
#include "platform/library_forwarders.h"

#include <cstdio>

#pragma GCC visibility push(hidden)
#define ZIP_EXTERN
#include <zip.h>
#pragma GCC visibility pop

// The libzip functions that can be called through this table; a new one needs an entry here and a
// VELTO_FORWARD line below. Without the entry the forwarder does not compile, because ZipApi has
// no member of that name; without the forwarder nothing here defines the function for its callers.
// The entries are also a demand on the module: all are looked up before the first call goes
// through, so a libzip that lacks zip_file_set_dostime ends the program even when a command only
// wants to read an archive. Order matters only for the message, which names the first function not
// found.
#define VELTO_ZIP_FUNCTIONS(X) \
  X(zip_close) X(zip_discard) X(zip_error_fini) X(zip_error_init) X(zip_error_init_with_code) \
  X(zip_error_strerror) X(zip_fclose) X(zip_fdopen) X(zip_file_add) X(zip_file_get_error) \
  X(zip_file_get_external_attributes) X(zip_file_set_dostime) X(zip_file_set_external_attributes) \
  X(zip_file_strerror) X(zip_fopen_index) X(zip_fread) X(zip_get_num_entries) X(zip_name_locate) X(zip_open) \
  X(zip_open_from_source) X(zip_set_file_compression) X(zip_source_buffer) X(zip_source_buffer_create) \
  X(zip_source_close) X(zip_source_error) X(zip_source_file) X(zip_source_filep_create) X(zip_source_free) \
  X(zip_source_keep) X(zip_source_open) X(zip_source_read) X(zip_source_stat) X(zip_stat_index) \
  X(zip_stat_init) X(zip_strerror)

// Defines libzip(), through which the forwarders below reach the real functions. A first
// zip_open(path, flags, &err) opens the module, fills the table and then calls the real zip_open
// with the same arguments; a later zip_close finds the table ready. Both come from one copy of the
// library, as they must, since a zip_t is libzip's private structure and is only valid for the
// library that made it. The module is never closed, so archives, sources and error texts that
// libzip hands out do not lose the code and data behind them.
VELTO_FORWARDED_LIBRARY(libzip, ZipApi, VELTO_ZIP_FUNCTIONS, "libvelto-zip.so")

VELTO_FORWARD(libzip, int, zip_close, (zip_t* a0), (a0))
VELTO_FORWARD(libzip, void, zip_discard, (zip_t* a0), (a0))
VELTO_FORWARD(libzip, void, zip_error_fini, (zip_error_t* a0), (a0))
VELTO_FORWARD(libzip, void, zip_error_init, (zip_error_t* a0), (a0))
VELTO_FORWARD(libzip, void, zip_error_init_with_code, (zip_error_t* a0, int a1), (a0, a1))
VELTO_FORWARD(libzip, const char*, zip_error_strerror, (zip_error_t* a0), (a0))
VELTO_FORWARD(libzip, int, zip_fclose, (zip_file_t* a0), (a0))
VELTO_FORWARD(libzip, zip_t*, zip_fdopen, (int a0, int a1, int* a2), (a0, a1, a2))
VELTO_FORWARD(libzip, zip_int64_t, zip_file_add, (zip_t* a0, const char* a1, zip_source_t* a2, zip_flags_t a3), (a0, a1, a2, a3))
VELTO_FORWARD(libzip, zip_error_t*, zip_file_get_error, (zip_file_t* a0), (a0))
VELTO_FORWARD(libzip, int, zip_file_get_external_attributes, (zip_t* a0, zip_uint64_t a1, zip_flags_t a2, zip_uint8_t* a3, zip_uint32_t* a4), (a0, a1, a2, a3, a4))
VELTO_FORWARD(libzip, int, zip_file_set_dostime, (zip_t* a0, zip_uint64_t a1, zip_uint16_t a2, zip_uint16_t a3, zip_flags_t a4), (a0, a1, a2, a3, a4))
VELTO_FORWARD(libzip, int, zip_file_set_external_attributes, (zip_t* a0, zip_uint64_t a1, zip_flags_t a2, zip_uint8_t a3, zip_uint32_t a4), (a0, a1, a2, a3, a4))
VELTO_FORWARD(libzip, const char*, zip_file_strerror, (zip_file_t* a0), (a0))
VELTO_FORWARD(libzip, zip_file_t*, zip_fopen_index, (zip_t* a0, zip_uint64_t a1, zip_flags_t a2), (a0, a1, a2))
VELTO_FORWARD(libzip, zip_int64_t, zip_fread, (zip_file_t* a0, void* a1, zip_uint64_t a2), (a0, a1, a2))
VELTO_FORWARD(libzip, zip_int64_t, zip_get_num_entries, (zip_t* a0, zip_flags_t a1), (a0, a1))
VELTO_FORWARD(libzip, zip_int64_t, zip_name_locate, (zip_t* a0, const char* a1, zip_flags_t a2), (a0, a1, a2))
VELTO_FORWARD(libzip, zip_t*, zip_open, (const char* a0, int a1, int* a2), (a0, a1, a2))
VELTO_FORWARD(libzip, zip_t*, zip_open_from_source, (zip_source_t* a0, int a1, zip_error_t* a2), (a0, a1, a2))
VELTO_FORWARD(libzip, int, zip_set_file_compression, (zip_t* a0, zip_uint64_t a1, zip_int32_t a2, zip_uint32_t a3), (a0, a1, a2, a3))
VELTO_FORWARD(libzip, zip_source_t*, zip_source_buffer, (zip_t* a0, const void* a1, zip_uint64_t a2, int a3), (a0, a1, a2, a3))
VELTO_FORWARD(libzip, zip_source_t*, zip_source_buffer_create, (const void* a0, zip_uint64_t a1, int a2, zip_error_t* a3), (a0, a1, a2, a3))
VELTO_FORWARD(libzip, int, zip_source_close, (zip_source_t* a0), (a0))
VELTO_FORWARD(libzip, zip_error_t*, zip_source_error, (zip_source_t* a0), (a0))
VELTO_FORWARD(libzip, zip_source_t*, zip_source_file, (zip_t* a0, const char* a1, zip_uint64_t a2, zip_int64_t a3), (a0, a1, a2, a3))
VELTO_FORWARD(libzip, zip_source_t*, zip_source_filep_create, (FILE* a0, zip_uint64_t a1, zip_int64_t a2, zip_error_t* a3), (a0, a1, a2, a3))
VELTO_FORWARD(libzip, void, zip_source_free, (zip_source_t* a0), (a0))
VELTO_FORWARD(libzip, void, zip_source_keep, (zip_source_t* a0), (a0))
VELTO_FORWARD(libzip, int, zip_source_open, (zip_source_t* a0), (a0))
VELTO_FORWARD(libzip, zip_int64_t, zip_source_read, (zip_source_t* a0, void* a1, zip_uint64_t a2), (a0, a1, a2))
VELTO_FORWARD(libzip, int, zip_source_stat, (zip_source_t* a0, zip_stat_t* a1), (a0, a1))
VELTO_FORWARD(libzip, int, zip_stat_index, (zip_t* a0, zip_uint64_t a1, zip_flags_t a2, zip_stat_t* a3), (a0, a1, a2, a3))
VELTO_FORWARD(libzip, void, zip_stat_init, (zip_stat_t* a0), (a0))
VELTO_FORWARD(libzip, const char*, zip_strerror, (zip_t* a0), (a0))
