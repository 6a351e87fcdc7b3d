// FreeXL for legacy .xls workbooks, from libvelto-freexl.so: opened by the
// workbook reader child when it reads one instead of at every start.
#include "platform/library_forwarders.h"

#pragma GCC visibility push(hidden)
#include <freexl.h>
#pragma GCC visibility pop

// Provides the FreeXL calls of the workbook reader as forwards into a library loaded separately.
// This list names the functions, the line after it ties them to the library, and one forward for
// each repeats its signature and argument names.
#define VELTO_FREEXL_FUNCTIONS(X)                                                                  \
  X(freexl_open) X(freexl_close) X(freexl_get_info) X(freexl_get_worksheet_name)                 \
  X(freexl_select_active_worksheet) X(freexl_worksheet_dimensions) X(freexl_get_cell_value)

// The name freexl given here is the first argument of every forward below. Another function needs
// both an entry in the list and a forward whose parameters match its declaration in freexl.h.
VELTO_FORWARDED_LIBRARY(freexl, FreexlApi, VELTO_FREEXL_FUNCTIONS, "libvelto-freexl.so")

VELTO_FORWARD(freexl, int, freexl_open, (const char* path, const void** handle), (path, handle))
VELTO_FORWARD(freexl, int, freexl_close, (const void* handle), (handle))
VELTO_FORWARD(freexl, int, freexl_get_info, (const void* handle, unsigned short what, unsigned int* info),
              (handle, what, info))
VELTO_FORWARD(freexl, int, freexl_get_worksheet_name, (const void* handle, unsigned short sheet, const char** name),
              (handle, sheet, name))
VELTO_FORWARD(freexl, int, freexl_select_active_worksheet, (const void* handle, unsigned short sheet), (handle, sheet))
VELTO_FORWARD(freexl, int, freexl_worksheet_dimensions,
              (const void* handle, unsigned int* rows, unsigned short* columns), (handle, rows, columns))
VELTO_FORWARD(freexl, int, freexl_get_cell_value,
              (const void* handle, unsigned int row, unsigned short column, FreeXL_CellValue* value),
              (handle, row, column, value))
