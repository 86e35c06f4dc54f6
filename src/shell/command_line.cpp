/*
 * Turns the program's arguments into one decision and builds the texts that go with it. Nothing
 * here prints or exits: the caller acts on ask, and can hand the refused argument to refusalLine.
 */
#include "shell/command_line.hpp"

namespace orv {

CommandLine readCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  for (const std::string& arg : args) {
    // Does not end the reading, so a later argument can still decide: "--background --version"
    // asks for the version.
    if (arg == "--background") {
      line.background = true;
    } else if (arg == "--help" || arg == "-h") {
      line.ask = CommandLine::Ask::help;
      return line;
    } else if (arg == "--version") {
      line.ask = CommandLine::Ask::version;
      return line;
    } else {
      // Options must match exactly, so "--background=1" ends up here, as does an empty argument.
      line.ask = CommandLine::Ask::refuse;
      line.refused = arg;
      return line;
    }
  }
  // Reached only with no arguments or nothing but --background; ask is still run.
  return line;
}

// The option list is written by hand and must be kept in step with readCommandLine.
std::string usageText() {
  return "Usage: orvane [--background]\n"
         "       orvane --help | --version\n"
         "\n"
         "Orvane turns a tablet or phone on the local network into a panel of touch\n"
         "keys for this computer. It serves a small web app to the devices paired\n"
         "with it, carries out the keys they press and sits in the tray. At start it\n"
         "opens its setup page in the browser, where a device is paired.\n"
         "\n"
         "Options:\n"
         "  --background  start without opening the setup page (starting at login)\n"
         "  -h, --help    show this help and exit\n"
         "  --version     show the version and exit\n"
         "\n"
         "Files:\n"
         "  data folder   $ORV_DATA when set, else $XDG_CONFIG_HOME/Orvane\n"
         "                (normally ~/.config/Orvane): settings, layout, backups\n"
         "  log           helper.log in the data folder\n"
         "\n"
         "Environment:\n"
         "  ORV_DATA         the data folder\n"
         "  XDG_CONFIG_HOME  the configuration folder (~/.config when unset)\n"
         "  HOME             the home folder\n"
         "  DISPLAY          the X display: where keys are pressed and the tray shows\n"
         "\n"
         "See orvane(1) for more.\n";
}

std::string refusalLine(const std::string& arg) {
  // "-x" gives "unknown option '-x'", while "x" gives "unexpected argument 'x'".
  const bool option = arg.rfind('-', 0) == 0;
  return std::string("orvane: ") + (option ? "unknown option" : "unexpected argument") + " '" + arg + "'";
}

}  // namespace orv
