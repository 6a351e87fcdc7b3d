// Expat for the Word settings part, from libvelto-expat.so: opened with the
// first document exported instead of at every start.
#include "platform/library_forwarders.h"

#pragma GCC visibility push(hidden)
#include <expat.h>
#pragma GCC visibility pop

// These eleven names match the eleven forwarders below, and the two must stay in step. Parts of
// Expat's interface are macros and need no entry: XML_GetUserData reads the parser directly, and
// XML_GetErrorLineNumber is another spelling of XML_GetCurrentLineNumber, which is listed.
#define VELTO_EXPAT_FUNCTIONS(X)                                                                         \
  X(XML_ParserCreate) X(XML_ParserFree) X(XML_SetUserData) X(XML_SetElementHandler) X(XML_Parse)       \
  X(XML_GetErrorCode) X(XML_ErrorString) X(XML_GetCurrentLineNumber) X(XML_GetCurrentColumnNumber)     \
  X(XML_GetCurrentByteIndex) X(XML_GetCurrentByteCount)

// Binds the tag expat, used by each forwarder below, to the list and the library. The signatures
// must agree with expat.h, which is included above, so that the compiler can reject a conflicting
// return type.
VELTO_FORWARDED_LIBRARY(expat, ExpatApi, VELTO_EXPAT_FUNCTIONS, "libvelto-expat.so")

VELTO_FORWARD(expat, XML_Parser, XML_ParserCreate, (const XML_Char* encoding), (encoding))
VELTO_FORWARD(expat, void, XML_ParserFree, (XML_Parser parser), (parser))
VELTO_FORWARD(expat, void, XML_SetUserData, (XML_Parser parser, void* data), (parser, data))
VELTO_FORWARD(expat, void, XML_SetElementHandler,
              (XML_Parser parser, XML_StartElementHandler start, XML_EndElementHandler end), (parser, start, end))
VELTO_FORWARD(expat, enum XML_Status, XML_Parse, (XML_Parser parser, const char* s, int len, int is_final),
              (parser, s, len, is_final))
VELTO_FORWARD(expat, enum XML_Error, XML_GetErrorCode, (XML_Parser parser), (parser))
VELTO_FORWARD(expat, const XML_LChar*, XML_ErrorString, (enum XML_Error code), (code))
VELTO_FORWARD(expat, XML_Size, XML_GetCurrentLineNumber, (XML_Parser parser), (parser))
VELTO_FORWARD(expat, XML_Size, XML_GetCurrentColumnNumber, (XML_Parser parser), (parser))
VELTO_FORWARD(expat, XML_Index, XML_GetCurrentByteIndex, (XML_Parser parser), (parser))
VELTO_FORWARD(expat, int, XML_GetCurrentByteCount, (XML_Parser parser), (parser))
