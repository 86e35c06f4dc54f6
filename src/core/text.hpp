#pragma once
// Small text helpers shared by every area. They read UTF-8 text byte by byte
// and never depend on the process's locale.
#include <string>

namespace orv {

// A text quoted the way the refusal sentences quote names: in double quotes,
// with escapes for quotes, backslashes and characters that do not print.
std::string quoteText(const std::string& s);

// The first bytes of s, at most max, never cutting a character in two.
std::string cutUTF8(const std::string& s, std::size_t max);

// s without white space at either end.
std::string trimSpace(const std::string& s);

// The first line of the text, trimmed, cut to limit characters with "…".
std::string firstLine(const std::string& text, std::size_t limit);

// s with the ASCII letters A-Z in lower case.
std::string lowerASCII(std::string s);
// s with the ASCII letters a-z in upper case.
std::string upperASCII(std::string s);
// Whether c is an ASCII letter or digit.
bool isAlnumASCII(unsigned char c);

}  // namespace orv
