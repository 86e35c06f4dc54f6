#include "core/validate.hpp"

#include <cstdio>
#include <set>

namespace orv {

namespace {

const std::set<std::string> kActionKinds = {"app",  "open",    "url",  "text",     "key",
                                            "media", "multi",  "page", "profile",  "wait",
                                            "shortcut", "switch", "web", "ha",      "hue"};
const std::set<std::string> kLiveKinds = {"", "clock", "date", "cpu", "battery", "timer", "shortcut", "ha"};
const std::set<std::string> kPageStyles = {"", "a", "d", "g"};
const std::set<std::string> kKeyStyles = {"", "plain", "a", "d", "g"};

bool actionTooLong(const Action& a) {
  return a.Text.size() > 5000 || a.Path.size() > 1000 || a.URL.size() > 2000 || a.Mods.size() > 5 ||
         a.Name.size() > 200 || a.Off.size() > 200 || a.Status.size() > 200 || a.Poll < 0 ||
         a.Poll > 86400 || a.Hdr.size() > 4000 || a.Method.size() > 10;
}

}  // namespace

std::string lowerASCII(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string trimSpace(const std::string& s) {
  // ASCII white space and the Unicode spaces a name is likely to carry.
  auto isSpaceAt = [&](std::size_t i, bool fromEnd, std::size_t& len) {
    static const char* wide[] = {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
                                 "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
                                 "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
                                 "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
                                 "\xE2\x81\x9F", "\xE3\x80\x80"};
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

std::string cutUTF8(const std::string& s, std::size_t max) {
  if (s.size() <= max) return s;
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
    bool valid = n > 0 && i + n <= s.size() && c <= 0xF4;
    for (std::size_t k = 1; valid && k < n; ++k) valid = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (!valid) {
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
      ++i;
      continue;
    }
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

Error checkAction(std::optional<Action>& a, int depth) {
  if (!a) return {};
  return checkAction(*a, depth);
}

Error checkAction(Action& a, int depth) {
  if (!kActionKinds.count(a.T)) return "unknown action " + quoteText(a.T);
  if (actionTooLong(a)) return "an action is too long";
  if (!a.Via.empty() && a.Via != "ha" && a.Via != "hue") return "unknown kind of on / off key";
  if (a.T == "switch" && depth > 0) return "an on / off key cannot be a step";
  if (a.T != "multi") {
    a.Steps = List<Action>{};
    a.Steps.isNull = true;
    return {};
  }
  if (depth > 0) return "steps cannot contain more steps";
  if (a.Steps.size() > 30) return "at most 30 steps in one key";
  for (Action& step : a.Steps) {
    if (auto e = checkAction(step, depth + 1)) return e;
  }
  return {};
}

Error checkDeck(Deck& d) {
  if (d.Profiles.empty() || d.Profiles.size() > 30) return "a layout needs between 1 and 30 profiles";
  std::set<std::string> profileIDs;
  for (Profile& p : d.Profiles) {
    p.Name = trimSpace(p.Name);
    if (p.ID.empty() || !profileIDs.insert(p.ID).second) return "two profiles have the same id";
    if (p.Name.empty()) p.Name = "Profile";
    p.Name = cutUTF8(p.Name, 40);
    if (p.Cols < 1 || p.Cols > 12 || p.Rows < 1 || p.Rows > 10)
      return "a grid can be 1–12 keys wide and 1–10 keys tall";
    if (p.Pages.empty()) {
      Page empty;
      empty.Keys.present();
      p.Pages = List<Page>{empty};
    }
    if (p.Pages.size() > 30) return "at most 30 pages in a profile";
    const std::int64_t cells = p.Cols * p.Rows;
    for (Page& page : p.Pages) {
      if (!kPageStyles.count(page.Style)) page.Style.clear();
      std::set<std::string> keyIDs;
      std::set<std::int64_t> slots;
      for (Key& k : page.Keys) {
        if (k.ID.empty() || !keyIDs.insert(k.ID).second) return "two keys have the same id";
        if (k.Slot < 0 || k.Slot >= cells || !slots.insert(k.Slot).second)
          return "a key is outside the grid or on top of another key";
        k.Label = cutUTF8(k.Label, 60);
        if (k.Icon.rfind("img:", 0) == 0 && k.Icon.rfind("img:data:image/", 0) != 0)
          return "pictures must be stored inside the layout";
        if (k.Icon.size() > 400000) return "a key picture is too big";
        if (!kLiveKinds.count(k.Live)) return "unknown live key";
        if (!kKeyStyles.count(k.Style)) k.Style.clear();
        if (k.Sc.size() > 200) return "a shortcut name is too long";
        if (k.Secs < 0 || k.Secs > 86400) return "a timer can be at most 24 hours";
        if (k.Home && (k.Home->G < 0 || k.Home->G > 29 || k.Home->R < 0 || k.Home->R > 9 ||
                       k.Home->C < 0 || k.Home->C > 11))
          k.Home.reset();
        if (auto e = checkAction(k.Action, 0)) return e;
      }
    }
  }
  return {};
}

}  // namespace orv
