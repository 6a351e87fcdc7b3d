// ICU's functions for the program's text helpers and URL parser, from
// libvelto-icu.so: loading ICU (and its 30 MB data library) at every start
// costs more than any one-shot command.
#include "platform/library_forwarders.h"

#pragma GCC visibility push(hidden)
#define U_EXPORT
#include <unicode/ubrk.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/uscript.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>
#pragma GCC visibility pop

// Each name is expanded twice by the table macros: into a struct member typed from the ICU
// header's declaration, and into a lookup by symbol name, to which ICU's renaming macros add the
// version suffix. A forwarder for a name left out here does not compile, as the table then has no
// such member. The two utf8_ names are what ICU's U8_NEXT and U8_PREV macros call for multi-byte
// sequences, so code that uses those macros needs them without ever naming them.
#define VELTO_ICU_FUNCTIONS(X)                                                                                \
  X(u_hasBinaryProperty) X(u_charType) X(u_isalpha) X(u_isdigit) X(u_isUWhiteSpace) X(u_tolower)            \
  X(uscript_getScript) X(ucasemap_open) X(ucasemap_close) X(ucasemap_utf8ToLower) X(uidna_openUTS46)         \
  X(uidna_close) X(uidna_nameToASCII_UTF8) X(utf8_nextCharSafeBody) X(utf8_prevCharSafeBody) X(ubrk_open)     \
  X(ubrk_close) X(ubrk_setUText) X(ubrk_next) X(utext_openUTF8) X(utext_close)

VELTO_FORWARDED_LIBRARY(icu_api, IcuApi, VELTO_ICU_FUNCTIONS, "libvelto-icu.so")

VELTO_FORWARD(icu_api, UBool, u_hasBinaryProperty, (UChar32 c, UProperty which), (c, which))
VELTO_FORWARD(icu_api, int8_t, u_charType, (UChar32 c), (c))
VELTO_FORWARD(icu_api, UBool, u_isalpha, (UChar32 c), (c))
VELTO_FORWARD(icu_api, UBool, u_isdigit, (UChar32 c), (c))
VELTO_FORWARD(icu_api, UBool, u_isUWhiteSpace, (UChar32 c), (c))
VELTO_FORWARD(icu_api, UChar32, u_tolower, (UChar32 c), (c))
VELTO_FORWARD(icu_api, UScriptCode, uscript_getScript, (UChar32 c, UErrorCode* err), (c, err))
VELTO_FORWARD(icu_api, UCaseMap*, ucasemap_open, (const char* locale, uint32_t options, UErrorCode* err),
              (locale, options, err))
VELTO_FORWARD(icu_api, void, ucasemap_close, (UCaseMap * map), (map))
VELTO_FORWARD(icu_api, int32_t, ucasemap_utf8ToLower,
              (const UCaseMap* map, char* dest, int32_t capacity, const char* src, int32_t length, UErrorCode* err),
              (map, dest, capacity, src, length, err))
VELTO_FORWARD(icu_api, UIDNA*, uidna_openUTS46, (uint32_t options, UErrorCode* err), (options, err))
VELTO_FORWARD(icu_api, void, uidna_close, (UIDNA * idna), (idna))
VELTO_FORWARD(icu_api, int32_t, uidna_nameToASCII_UTF8,
              (const UIDNA* idna, const char* name, int32_t length, char* dest, int32_t capacity, UIDNAInfo* info,
               UErrorCode* err),
              (idna, name, length, dest, capacity, info, err))
VELTO_FORWARD(icu_api, UChar32, utf8_nextCharSafeBody, (const uint8_t* s, int32_t* i, int32_t length, UChar32 c, UBool strict),
              (s, i, length, c, strict))
VELTO_FORWARD(icu_api, UChar32, utf8_prevCharSafeBody, (const uint8_t* s, int32_t start, int32_t* i, UChar32 c, UBool strict),
              (s, start, i, c, strict))
VELTO_FORWARD(icu_api, UBreakIterator*, ubrk_open,
              (UBreakIteratorType type, const char* locale, const UChar* text, int32_t length, UErrorCode* err),
              (type, locale, text, length, err))
VELTO_FORWARD(icu_api, void, ubrk_close, (UBreakIterator * bi), (bi))
VELTO_FORWARD(icu_api, void, ubrk_setUText, (UBreakIterator * bi, UText* text, UErrorCode* err), (bi, text, err))
VELTO_FORWARD(icu_api, int32_t, ubrk_next, (UBreakIterator * bi), (bi))
VELTO_FORWARD(icu_api, UText*, utext_openUTF8, (UText * ut, const char* s, int64_t length, UErrorCode* err),
              (ut, s, length, err))
VELTO_FORWARD(icu_api, UText*, utext_close, (UText * ut), (ut))
