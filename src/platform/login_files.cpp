#include "platform/login_files.hpp"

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

}  // namespace orv

