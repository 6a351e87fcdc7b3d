/*
 * Turns text into a normalised URL and back. Url::parse decodes the input to code points and walks
 * them with a state machine; a state that meets a character it does not own steps the index back,
 * so the next state sees it again. Authority text goes through parse_host, which picks IPv6, IPv4,
 * domain or opaque handling and returns serialised text. Path segments are gathered in a list, so
 * that dot segments can remove earlier ones, and are joined after the loop. Url::href puts the
 * separators back around the stored parts.
 */
#include "net/url.h"

#include "core/text.h"

#include <unicode/uidna.h>

#include <array>
#include <cstdio>
#include <vector>

namespace velto::net {

namespace {

using Chars = std::vector<char32_t>;
// Lies above the largest code point, 0x10FFFF, so it cannot collide with a real character. The
// encode sets do match it, so a state must test for it before appending.
constexpr char32_t kEof = 0xFFFFFFFF;

bool is_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_hex(char32_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char32_t lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
// Valid only after is_hex has accepted c. 'F' lowers to 'f', which gives 5 + 10 = 15.
unsigned hex_value(char32_t c) {
  if (is_digit(c)) return c - '0';
  return lower(c) - 'a' + 10;
}

// ---- percent-encode sets ----

bool in_c0_control_set(char32_t c) { return c < 0x20 || c > 0x7E; }
// '%' is in none of these sets, so escapes already present in the input pass through and are not
// encoded twice.
bool in_fragment_set(char32_t c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
bool in_query_set(char32_t c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
bool in_special_query_set(char32_t c) { return in_query_set(c) || c == '\''; }
bool in_path_set(char32_t c) { return in_query_set(c) || c == '?' || c == '`' || c == '{' || c == '}'; }
// Covers ':', '@' and '/', so href can join user name and password and a new parse splits them in
// the same places.
bool in_userinfo_set(char32_t c) {
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') ||
         c == '|';
}

// The set must cover everything outside printable ASCII, as those above do through
// in_c0_control_set; that makes the one-byte cast lossless. Other characters are written as their
// UTF-8 bytes, so U+00E9 becomes %C3%A9.
void append_percent_encoded(std::string& out, char32_t c, bool (*in_set)(char32_t)) {
  if (!in_set(c)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  std::string bytes;
  text::append_utf8(bytes, c);
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const unsigned char b : bytes) {
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
}

// Decodes in a single pass, so "%2541" yields "%41" and not "A". A '%' without two hex digits
// after it stays as it is. The result is raw bytes and need not be valid UTF-8.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && is_hex(static_cast<unsigned char>(s[i + 1])) &&
        is_hex(static_cast<unsigned char>(s[i + 2]))) {
      out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(s[i + 1])) * 16 +
                                      hex_value(static_cast<unsigned char>(s[i + 2]))));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// ---- hosts ----

bool is_forbidden_host(char32_t c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}
// Applied to the ToASCII result, so it also catches characters that percent-decoding or mapping
// produced.
bool is_forbidden_domain(char32_t c) { return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F; }

using Ipv6 = std::array<std::uint16_t, 8>;

// Takes the text without brackets and fills the pieces from the left, noting in compress where
// "::" stood. Empty input fails, because no piece is counted and there is no compression.
std::optional<Ipv6> parse_ipv6(const Chars& in) {
  Ipv6 address{};
  int piece = 0;
  std::optional<int> compress;
  std::size_t p = 0;
  auto at = [&](std::size_t i) { return i < in.size() ? in[i] : kEof; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // The "::" uses up a piece itself, so it stands for at least one zero, and compress holds the
    // index of the piece after it.
    compress = ++piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      // With a second "::" the lengths of the two gaps would be ambiguous.
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // At most four digits are read, so value fits 16 bits; a fifth digit reaches the last branch
    // below and fails.
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + hex_value(at(p));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex belong to a decimal IPv4 part, so go back and read them again.
      p -= length;
      // The IPv4 tail fills two pieces, so it must start at piece 6 or earlier.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        std::optional<unsigned> v4;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          const unsigned n = at(p) - '0';
          if (!v4) {
            v4 = n;
          } else if (*v4 == 0) {
            // A part that starts with 0 may have no further digit: "0" passes, "01" fails.
            return std::nullopt;
          } else {
            v4 = *v4 * 10 + n;
          }
          if (*v4 > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *v4);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single trailing colon fails, as in "1:". For "1::" the second colon is still ahead and
      // the compression branch takes it on the next pass.
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Moves the pieces after the gap to the right end, last one first, leaving zeros behind. For
    // "::1", compress is 1 and piece is 2, so one swap exchanges address[1] with address[7].
    int swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

// Writes lower-case hex without leading zeros: 1:0:0:2:0:0:0:3 becomes [1:0:0:2::3].
std::string serialize_ipv6(const Ipv6& a) {
  // The first longest run of two or more zero pieces is compressed.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (best == i) {
      // A piece before the run has already written its trailing colon, so one more completes the
      // "::"; at index 0 there is none yet.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "%x", a[i]);
    out += buf;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// An IPv4 number part: decimal, "0x" hex or "0" octal. Values beyond any
// valid address saturate (they fail the range checks).
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  // Reached for a bare "0x", which counts as zero.
  if (s.empty()) return 0;
  std::uint64_t v = 0;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    unsigned d = 0;
    if (radix == 16 && is_hex(c)) {
      d = hex_value(c);
    } else if (radix == 10 && is_digit(c)) {
      d = c - '0';
    } else if (radix == 8 && c >= '0' && c <= '7') {
      d = c - '0';
    } else {
      return std::nullopt;
    }
    // Above 2^40 the value stops growing, so a long number cannot wrap round to a small address.
    // The remaining digits are still checked.
    v = v > (1ull << 40) ? v : v * radix + d;
  }
  return v;
}

// The list always has at least one part, even for empty input, and the callers rely on that when
// they use back(). The views point into s, which must outlive them.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == s.npos ? s.npos : dot - start));
    if (dot == s.npos) break;
    start = dot + 1;
  }
  return parts;
}

// Looks at the last label only, allowing one trailing dot. Once this is true, parse_host accepts
// nothing but an IPv4 address, so "a.1" is an error and not a name.
bool ends_in_a_number(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const auto last = parts.back();
  // Digits alone are enough: "09" is not valid octal, but has to count as a number so that
  // parse_ipv4 rejects it.
  if (!last.empty() && last.find_first_not_of("0123456789") == last.npos) return true;
  return parse_ipv4_number(last).has_value();
}

// Accepts one to four parts, the last of which fills all bytes the others leave: "127.1" and
// "0x7f000001" both become 127.0.0.1.
std::optional<std::string> parse_ipv4(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    const auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // With two parts the last covers three bytes and the limit is 1 << 24. With one part it is 1 <<
  // 32, which needs the 64-bit type.
  const std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t v = numbers.back();
  // Part i lands in byte i from the top: for "1.2.3", (1 << 24) + (2 << 16) + 3 gives 1.2.0.3.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) v += numbers[i] << (8 * (3 - i));
  return std::to_string((v >> 24) & 255) + "." + std::to_string((v >> 16) & 255) + "." +
         std::to_string((v >> 8) & 255) + "." + std::to_string(v & 255);
}

// Opened on first use and kept for the life of the process; the static initialiser runs once even
// with several threads. A failed open is remembered as null and not retried.
const UIDNA* uts46() {
  static const UIDNA* idna = [] {
    UErrorCode err = U_ZERO_ERROR;
    UIDNA* p = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                   UIDNA_NONTRANSITIONAL_TO_UNICODE,
                               &err);
    return U_SUCCESS(err) ? p : nullptr;
  }();
  return idna;
}

// UTS #46 ToASCII without hyphen and DNS-length checks and without the
// STD3 rules, as URLs use it.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  // ASCII without an "xn--" label needs only lower-casing. A punycode label must go through ICU,
  // which checks that it decodes properly.
  bool fast = true;
  for (const char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) fast = false;
  }
  if (fast) {
    for (const auto label : split_dots(domain)) {
      if (label.size() >= 4 && text::ascii_iequals(label.substr(0, 4), "xn--")) fast = false;
    }
  }
  std::string out;
  if (fast) {
    out = text::ascii_lower(domain);
  } else {
    const UIDNA* idna = uts46();
    if (!idna) return std::nullopt;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    out.resize(std::max<std::size_t>(domain.size() * 4 + 64, 256));
    for (int attempt = 0;; ++attempt) {
      UErrorCode err = U_ZERO_ERROR;
      info = UIDNA_INFO_INITIALIZER;
      const int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                               static_cast<int32_t>(out.size()), &info, &err);
      // On overflow ICU returns the length it needs, so one retry is enough; a second overflow
      // ends at the failure test below.
      if (err == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
        out.resize(static_cast<std::size_t>(n));
        continue;
      }
      if (U_FAILURE(err)) return std::nullopt;
      out.resize(static_cast<std::size_t>(n));
      break;
    }
    // ICU reports these in info.errors, apart from err, and still produces a name, so they can be
    // let through while other bits reject the host.
    constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                       UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                       UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if (info.errors & ~kIgnored) return std::nullopt;
  }
  // Mapping can remove everything, for example when the domain is a lone soft hyphen.
  if (out.empty()) return std::nullopt;
  for (const char c : out) {
    if (is_forbidden_domain(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return out;
}

std::optional<std::string> parse_host(const Chars& input, bool special) {
  if (!input.empty() && input.front() == '[') {
    // This also stops a lone "[", whose last character is itself, so the range below cannot be
    // inverted.
    if (input.back() != ']') return std::nullopt;
    const auto v6 = parse_ipv6(Chars(input.begin() + 1, input.end() - 1));
    if (!v6) return std::nullopt;
    return serialize_ipv6(*v6);
  }
  if (!special) {
    std::string out;
    for (const char32_t c : input) {
      if (is_forbidden_host(c)) return std::nullopt;
      append_percent_encoded(out, c, in_c0_control_set);
    }
    return out;
  }
  // Decoding comes before the other checks, so "%31.1" is judged as "1.1". Escapes can form
  // arbitrary bytes, hence the UTF-8 repair before ToASCII.
  std::string bytes = percent_decode(text::encode_utf8(input));
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  const auto ascii = domain_to_ascii(text::to_valid_utf8(bytes));
  if (!ascii) return std::nullopt;
  // Tested after ToASCII, because mapping can turn full-width digits into ASCII ones.
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// ---- the parser ----

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_windows_drive_letter(std::string_view s, bool normalized) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || (!normalized && s[1] == '|'));
}

// The parser leaves existing escapes in a segment alone, so the escaped spellings of a dot have to
// be matched here, in either letter case.
bool is_single_dot(std::string_view s) { return s == "." || text::ascii_iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || text::ascii_iequals(s, ".%2e") || text::ascii_iequals(s, "%2e.") ||
         text::ascii_iequals(s, "%2e%2e");
}

enum class State {
  kSchemeStart,
  kScheme,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kPathOrAuthority,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

}  // namespace

bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

bool Url::special() const { return is_special_scheme(scheme); }

std::optional<Url> Url::parse(std::string_view raw) {
  Chars in = text::decode_utf8(raw);
  // Leading and trailing C0 controls and spaces go, then every tab and line break.
  std::size_t b = 0, e = in.size();
  while (b < e && in[b] <= 0x20) ++b;
  while (e > b && in[e - 1] <= 0x20) --e;
  Chars input;
  input.reserve(e - b);
  for (std::size_t i = b; i < e; ++i) {
    if (in[i] != 0x09 && in[i] != 0x0A && in[i] != 0x0D) input.push_back(in[i]);
  }

  Url url;
  std::vector<std::string> path;
  State state = State::kSchemeStart;
  // Serves the scheme, then the port digits, then the current path segment, so each user must
  // leave it empty for the next, except when a drive letter is handed on.
  std::string buffer;
  Chars host_buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  auto at = [&](std::ptrdiff_t i) -> char32_t {
    return (i >= 0 && static_cast<std::size_t>(i) < input.size()) ? input[static_cast<std::size_t>(i)] : kEof;
  };
  auto remaining_starts_with = [&](std::ptrdiff_t p, char32_t c) { return at(p + 1) == c; };
  // Keeps a drive letter at the root, so ".." cannot leave "/C:". On an empty path it does
  // nothing, so surplus ".." segments have no effect.
  auto shorten_path = [&] {
    if (url.scheme == "file" && path.size() == 1 && is_windows_drive_letter(path[0], true)) return;
    if (!path.empty()) path.pop_back();
  };
  bool special = false;

  for (std::ptrdiff_t p = 0;; ++p) {
    const char32_t c = at(p);
    switch (state) {
      case State::kSchemeStart:
        if (is_alpha(c)) {
          buffer.push_back(static_cast<char>(lower(c)));
          state = State::kScheme;
        } else {
          return std::nullopt;  // no scheme and no base
        }
        break;
      case State::kScheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(static_cast<char>(lower(c)));
        } else if (c == ':') {
          url.scheme = buffer;
          buffer.clear();
          special = is_special_scheme(url.scheme);
          if (url.scheme == "file") {
            state = State::kFile;
          } else if (special) {
            state = State::kSpecialAuthoritySlashes;
          } else if (remaining_starts_with(p, '/')) {
            state = State::kPathOrAuthority;
            ++p;
          } else {
            // With no slash after the colon, as in "mailto:a@b", the rest is kept as one string
            // without a host or dot-segment handling.
            url.opaque_path = true;
            state = State::kOpaquePath;
          }
        } else {
          return std::nullopt;
        }
        break;
      case State::kSpecialAuthoritySlashes:
        if (c == '/' && remaining_starts_with(p, '/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kSpecialAuthorityIgnoreSlashes;
          --p;
        }
        break;
      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p;
        }
        break;
      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p;
        }
        break;
      case State::kAuthority:
        if (c == '@') {
          // The earlier '@' turned out to belong to the credentials, so it returns in escaped
          // form: "a@b@h" gives the user name "a%40b".
          if (at_sign_seen) host_buffer.insert(host_buffer.begin(), {'%', '4', '0'});
          at_sign_seen = true;
          for (const char32_t cp : host_buffer) {
            // The first colon separates and later ones are encoded: "u:p:q@h" gives the password
            // "p%3Aq". The flag outlives this loop, so text before a further '@' still joins the
            // password.
            if (cp == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_percent_encoded(password_token_seen ? url.password : url.username, cp, in_userinfo_set);
          }
          host_buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && host_buffer.empty()) return std::nullopt;
          // Only now is it known that this text is the host, so go back to its first character and
          // read it again. The extra 1 cancels the loop's ++p.
          p -= static_cast<std::ptrdiff_t>(host_buffer.size()) + 1;
          host_buffer.clear();
          state = State::kHost;
        } else {
          host_buffer.push_back(c);
        }
        break;
      case State::kHost:
        // Inside brackets a colon is part of an IPv6 address and does not start a port.
        if (c == ':' && !inside_brackets) {
          if (host_buffer.empty()) return std::nullopt;
          auto host = parse_host(host_buffer, special);
          if (!host) return std::nullopt;
          url.host = std::move(*host);
          host_buffer.clear();
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --p;
          if (special && host_buffer.empty()) return std::nullopt;
          auto host = parse_host(host_buffer, special);
          if (!host) return std::nullopt;
          url.host = std::move(*host);
          host_buffer.clear();
          state = State::kPathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          host_buffer.push_back(c);
        }
        break;
      case State::kPort:
        if (is_digit(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (const char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // Checked after each digit, so a long digit string cannot overflow port.
              if (port > 65535) return std::nullopt;
            }
            // A scheme without a default port yields nothing, which equals no number, so its port
            // is kept.
            if (default_port(url.scheme) == port) {
              url.port.reset();
            } else {
              url.port = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::kPathStart;
          --p;
        } else {
          return std::nullopt;
        }
        break;
      case State::kFile:
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else {
          state = State::kPath;
          --p;
        }
        break;
      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          state = State::kPath;
          --p;
        }
        break;
      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          const std::string as_text = text::encode_utf8(host_buffer);
          if (is_windows_drive_letter(as_text, false)) {
            // The drive letter stays in the buffer and becomes the first segment.
            buffer = as_text;
            host_buffer.clear();
            state = State::kPath;
          } else if (host_buffer.empty()) {
            url.host = "";
            state = State::kPathStart;
          } else {
            auto host = parse_host(host_buffer, special);
            if (!host) return std::nullopt;
            if (*host == "localhost") host = "";
            url.host = std::move(*host);
            host_buffer.clear();
            state = State::kPathStart;
          }
        } else {
          host_buffer.push_back(c);
        }
        break;
      case State::kPathStart:
        if (special) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query = "";
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment = "";
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --p;
        }
        break;
      case State::kPath:
        if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special && c == '\\');
          if (is_double_dot(buffer)) {
            shorten_path();
            // A final dot segment leaves a trailing slash: "/a/b/.." drops b and adds an empty
            // segment, giving "/a/".
            if (!slash) path.emplace_back();
          } else if (is_single_dot(buffer) && !slash) {
            path.emplace_back();
          } else if (!is_single_dot(buffer)) {
            // Turns a leading "C|" into "C:", the only form shorten_path recognises as a drive
            // letter.
            if (url.scheme == "file" && path.empty() && is_windows_drive_letter(buffer, false)) buffer[1] = ':';
            path.push_back(buffer);
          }
          buffer.clear();
          if (c == '?') {
            // Empty but present, so href keeps a bare "?".
            url.query = "";
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = "";
            state = State::kFragment;
          }
        } else {
          append_percent_encoded(buffer, c, in_path_set);
        }
        break;
      case State::kOpaquePath:
        if (c == '?') {
          url.query = "";
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment = "";
          state = State::kFragment;
        } else if (c != kEof) {
          append_percent_encoded(url.path, c, in_c0_control_set);
        }
        break;
      case State::kQuery:
        if (c == '#') {
          url.fragment = "";
          state = State::kFragment;
        } else if (c != kEof) {
          append_percent_encoded(*url.query, c, special ? in_special_query_set : in_query_set);
        }
        break;
      case State::kFragment:
        if (c != kEof) append_percent_encoded(*url.fragment, c, in_fragment_set);
        break;
    }
    if (p >= static_cast<std::ptrdiff_t>(input.size())) break;
  }

  if (!url.opaque_path) {
    for (const auto& seg : path) {
      url.path += '/';
      url.path += seg;
    }
  }
  return url;
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    // An empty password is dropped with its colon, but a password without a user name keeps it, as
    // in ":p@".
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  } else if (!opaque_path && path.starts_with("//")) {
    // Without a host, the path "//b" would read back as an authority. Parsing "a:/.//b" gives that
    // path, and the prefix restores the same text.
    out += "/.";
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

}  // namespace velto::net
