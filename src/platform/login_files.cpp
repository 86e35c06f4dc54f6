/*
 * Builds the macOS launch agent and the Linux autostart entry for a given program path, and reads
 * the path back out of an autostart entry. Writing an entry escapes in two layers, first the Exec
 * quoting and then the string value. Reading undoes them in reverse order, so a change to either
 * direction needs its match in the other.
 */
#include "platform/login_files.hpp"

#include <optional>
#include <string_view>

namespace orv {

std::string xmlEsc(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string launchAgentPlist(const std::string& programPath) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\"><dict>\n"
         "<key>Label</key><string>com.halcyra.orvane</string>\n"
         "<key>ProgramArguments</key><array><string>" +
         xmlEsc(programPath) +
         "</string><string>--background</string></array>\n"
         "<key>RunAtLoad</key><true/>\n"
         "<key>ProcessType</key><string>Interactive</string>\n"
         "</dict></plist>";
}

namespace {
// Quotes an argument for the Exec key of a desktop entry.
std::string desktopExecQuote(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    // A single percent sign would start a field code, so a literal one is doubled.
    if (c == '%') {
      out += "%%";
      continue;
    }
    out += c;
  }
  return out + "\"";
}
}  // namespace

std::string autostartDesktopEntry(const std::string& programPath) {
  std::string exec = desktopExecQuote(programPath);
  // The Exec value itself is a string value: backslashes must be doubled.
  std::string escaped;
  // The path /a$b is quoted as "/a\$b" and stored as "/a\\$b"; a backslash in the path ends up as
  // four.
  for (char c : exec) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Orvane\n"
         "Comment=Touch keys for this computer on a tablet or phone\n"
         "Exec=" + escaped + " --background\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

namespace {
// A string value with its escapes read: \s, \n, \t, \r and \\.
std::string unescapeValue(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash that ends the value has nothing to escape and is kept.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (const char c = value[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      default: out += c;
    }
  }
  return out;
}

// The Exec value of the [Desktop Entry] group, escapes read; none without one.
std::optional<std::string> execValue(std::string_view entry) {
  bool inEntry = false;
  for (std::size_t start = 0; start < entry.size();) {
    std::size_t end = entry.find('\n', start);
    if (end == std::string_view::npos) end = entry.size();
    std::string_view line = entry.substr(start, end - start);
    start = end + 1;
    // Each group header switches this on or off, so an Exec line in another group, such as a
    // desktop action, is skipped.
    if (line.starts_with('[')) inEntry = line == "[Desktop Entry]";
    if (!inEntry || !line.starts_with("Exec")) continue;
    line.remove_prefix(4);
    while (line.starts_with(' ')) line.remove_prefix(1);
    // Rejects longer keys that merely begin with Exec, such as ExecFoo=.
    if (!line.starts_with('=')) continue;
    line.remove_prefix(1);
    while (line.starts_with(' ')) line.remove_prefix(1);
    return unescapeValue(line);
  }
  return std::nullopt;
}
}  // namespace

std::string autostartProgramPath(const std::string& entry) {
  const std::optional<std::string> exec = execValue(entry);
  if (!exec) return "";
  std::string word;
  if (exec->starts_with('"')) {
    std::size_t i = 1;
    for (; i < exec->size() && (*exec)[i] != '"'; ++i) {
      // Steps over the quoting backslash, so an escaped quote joins the word instead of ending it.
      if ((*exec)[i] == '\\' && i + 1 < exec->size()) ++i;
      word += (*exec)[i];
    }
    if (i == exec->size()) return "";  // no closing quote
  } else {
    word = exec->substr(0, exec->find(' '));
  }
  // "%%" is a percent sign; any other field code leaves no path.
  std::string path;
  for (std::size_t i = 0; i < word.size(); ++i) {
    // The ++i moves to the second character of the pair: "50%%" gives "50%", while "%f" or a
    // percent sign at the end gives an empty path.
    if (word[i] == '%' && (i + 1 == word.size() || word[++i] != '%')) return "";
    path += word[i];
  }
  return path;
}

}  // namespace orv
