#pragma once
// Checks and tidies a layout (or one action) from a browser before it is used.
#include <string>

#include "core/deck.hpp"
#include "core/error.hpp"

namespace orv {

// Gives nothing when the layout is acceptable (possibly after repairs made in
// place), else the refusal's sentence. Give it the caller's own copy.
Error checkDeck(Deck& d);

// Depth 0 for a key's own action, 1 for a step. May remove steps.
Error checkAction(std::optional<Action>& a, int depth);
Error checkAction(Action& a, int depth);

// A text quoted the way the refusal sentences quote names: in double quotes,
// with escapes for quotes, backslashes and characters that do not print.
std::string quoteText(const std::string& s);

// The first bytes of s, at most max, never cutting a character in two.
std::string cutUTF8(const std::string& s, std::size_t max);

// s without white space at either end.
std::string trimSpace(const std::string& s);

// s with the ASCII letters A-Z in lower case.
std::string lowerASCII(std::string s);

}  // namespace orv
