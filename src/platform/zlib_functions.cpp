// zlib's inflate for the embedded front end, from libvelto-z.so: opened when
// the page is first served instead of at every start.
#include "platform/library_forwarders.h"

#pragma GCC visibility push(hidden)
#include <zlib.h>
#pragma GCC visibility pop

#define VELTO_ZLIB_FUNCTIONS(X) X(inflateInit2_) X(inflate) X(inflateEnd)

VELTO_FORWARDED_LIBRARY(zlib, ZlibApi, VELTO_ZLIB_FUNCTIONS, "libvelto-z.so")

VELTO_FORWARD(zlib, int, inflateInit2_, (z_streamp strm, int window_bits, const char* version, int stream_size),
              (strm, window_bits, version, stream_size))
VELTO_FORWARD(zlib, int, inflate, (z_streamp strm, int flush), (strm, flush))
VELTO_FORWARD(zlib, int, inflateEnd, (z_streamp strm), (strm))
