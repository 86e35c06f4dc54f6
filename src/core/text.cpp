/*
 * Trims, shortens, quotes and changes the case of UTF-8 text by looking at bytes alone. Lengths
 * come in two measures: firstLine counts code points, cutUTF8 counts bytes. Both find character
 * borders by the same test, that a byte of the form 10xxxxxx continues the character before it.
 * quoteText decodes multi-byte sequences itself to decide whether to keep or escape them.
 */
#include "core/text.hpp"

#include <cstdint>
#include <cstdio>

namespace orv {

std::string lowerASCII(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string upperASCII(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

bool isAlnumASCII(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string trimSpace(const std::string& s) {
  // ASCII white space and the Unicode spaces a name is likely to carry.
  auto isSpaceAt = [&](std::size_t i, bool fromEnd, std::size_t& len) {
    static const char* wide[] = {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
                                 "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
                                 "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
                                 "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
                                 "\xE2\x81\x9F", "\xE3\x80\x80"};
    // From the end, i is one past the character looked at, so callers need i > 0 there and i <
    // s.size() from the front.
    unsigned char c = static_cast<unsigned char>(fromEnd ? s[i - 1] : s[i]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      len = 1;
      return true;
    }
    for (const char* w : wide) {
      std::string_view sv(w);
      if (!fromEnd && s.compare(i, sv.size(), sv) == 0) {
        len = sv.size();
        return true;
      }
      if (fromEnd && i >= sv.size() && s.compare(i - sv.size(), sv.size(), sv) == 0) {
        len = sv.size();
        return true;
      }
    }
    return false;
  };
  std::size_t b = 0, e = s.size(), len = 0;
  while (b < e && isSpaceAt(b, false, len)) b += len;
  while (e > b && isSpaceAt(e, true, len)) e -= len;
  return s.substr(b, e - b);
}

std::string firstLine(const std::string& text, std::size_t limit) {
  std::string t = trimSpace(text);
  // The first trim has dropped blank lines at the top, so a text that starts with empty lines
  // still gives its first line with content.
  t = trimSpace(t.substr(0, t.find('\n')));
  // Count code points: every byte that does not continue a UTF-8 sequence.
  std::size_t count = 0;
  for (unsigned char c : t) count += (c & 0xC0) != 0x80;
  if (count <= limit) return t;
  // One place is kept for the ellipsis: with limit 3, "abcd" has keep 2, the loop stops at "c" and
  // the result is "ab…". A limit of 0 still gives the ellipsis for text that is not empty.
  std::size_t keep = limit > 0 ? limit - 1 : 0, seen = 0, cut = 0;
  for (; cut < t.size(); ++cut) {
    if ((static_cast<unsigned char>(t[cut]) & 0xC0) != 0x80 && seen++ == keep) break;
  }
  return t.substr(0, cut) + "\u2026";
}

std::string cutUTF8(const std::string& s, std::size_t max) {
  if (s.size() <= max) return s;
  // s[n] is the first byte left out. For "aé" (three bytes) and max 2 it is the second byte of
  // "é", so n drops to 1 and "a" is left.
  std::size_t n = max;
  // Step back over continuation bytes so no character is cut in two.
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

std::string quoteText(const std::string& s) {
  std::string out = "\"";
  char buf[16];
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // A multi-byte character: kept when valid and printable, else escaped.
    std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    // n is 0 for a stray continuation byte and for 0xC0 and 0xC1, which start no valid sequence;
    // the length test keeps the reads below inside the string.
    bool valid = n > 0 && i + n <= s.size() && c <= 0xF4;
    for (std::size_t k = 1; valid && k < n; ++k) valid = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (!valid) {
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
      // Only the lead byte is consumed, so the bytes after it are examined afresh.
      ++i;
      continue;
    }
    // The mask leaves the lead byte's payload bits. For "é" (C3 A9) n is 2, the mask is 0x1F, and
    // 0x03 shifted by six plus 0x29 gives 0xE9.
    std::uint32_t cp = c & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    bool printable = !(cp >= 0x80 && cp < 0xA0) && cp != 0xAD && cp != 0x2028 && cp != 0x2029 &&
                     cp != 0xFEFF && !(cp >= 0x200B && cp <= 0x200F) && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (printable) {
      out.append(s, i, n);
    } else {
      std::snprintf(buf, sizeof buf, cp > 0xFFFF ? "\\U%08x" : "\\u%04x", cp);
      out += buf;
    }
    i += n;
  }
  return out + "\"";
}

}  // namespace orv
