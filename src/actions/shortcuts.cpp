/*
 * Drives the Shortcuts command-line tool as a child process. A run puts its input in a temporary
 * folder, passes file paths as arguments and reads the result back from an output file; a listing
 * is parsed from the lines the tool prints. Runs hold a lock for their name and one of three
 * slots, while listings take neither and go through a timed cache. The public calls first check
 * that the tool's file exists, so a computer without it gets a sentence or an empty list.
 */
#include "actions/shortcuts.hpp"

#include <filesystem>

#include "core/codes.hpp"
#include "core/text.hpp"
#include "os/files.hpp"
#include "os/process.hpp"

namespace orv {

namespace fs = std::filesystem;

namespace {

const std::string kNeedMac = "Apple Shortcuts needs a Mac";
const std::string kRunNeedsMac = "Apple Shortcuts keys need a Mac (macOS 12 or later)";
const std::string kOpenQuote = "\u201C", kCloseQuote = "\u201D";

// A run's private folder, removed with its content when the run ends.
struct TempFolder {
  // Stays empty until the folder exists, so a failed creation leaves nothing to remove.
  fs::path dir;
  ~TempFolder() {
    // The error code overload keeps a failed removal from throwing out of the destructor; the
    // failure is ignored.
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

Result<> makeTempFolder(TempFolder& t) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) return fail(ec.message());
  for (int tries = 0; tries < 5; ++tries) {
    fs::path dir = base / ("orv-sc-" + randomHex(8));
    // Gives false without an error when the name is already taken, and only then does the loop
    // draw another name. A real error ends it at once.
    if (fs::create_directory(dir, ec)) {
      // Handed over before the permissions are set, so the caller's object removes the folder even
      // if that step fails.
      t.dir = dir;
      fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
      if (ec) return fail("chmod " + dir.string() + ": " + ec.message());
      return {};
    }
    if (ec) return fail("mkdir " + dir.string() + ": " + ec.message());
  }
  return fail("could not make a temporary folder");
}

std::string failureSentence(const std::string& name, const std::string& errText) {
  const std::string line = firstLine(errText, 160);
  const std::string low = lowerASCII(line);
  // The curly and the straight apostrophe are different bytes, so each spelling needs its own
  // search.
  if (low.find("couldn\u2019t find") != std::string::npos || low.find("couldn't find") != std::string::npos ||
      low.find("not found") != std::string::npos) {
    return "There is no shortcut called " + kOpenQuote + name + kCloseQuote +
           " in the Shortcuts app on this Mac yet. To make it: press and hold any key to start editing, tap "
           "this key, then tap " + kOpenQuote + "Make / change in Shortcuts" + kCloseQuote + ".";
  }
  return kOpenQuote + name + kCloseQuote + ": " +
         (line.empty() ? "the shortcut stopped with an error \u2014 open it in Shortcuts to see which step" : line);
}

// Keeps letters, digits and - . _ ~ $ & + : = @; every other byte becomes %XX.
std::string escapeForAddress(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The byte must be unsigned, or one above 0x7F could give a negative index into the digits. A
  // space (0x20) becomes %20.
  for (unsigned char c : s) {
    if (isAlnumASCII(c) || std::string_view("-._~$&+:=@").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::mutex& Shortcuts::lockFor(const std::string& name) {
  std::lock_guard lock(namesMu_);
  // A new name gets a null pointer here, filled in below. The mutex lives on the heap and its
  // entry is not erased, so the reference stays valid after namesMu_ is released.
  auto& m = nameLocks_[name];
  if (!m) m = std::make_unique<std::mutex>();
  return *m;
}

// Runs the tool for a listing; its non-empty output lines, or none when it fails.
std::vector<std::string> Shortcuts::runListing(const std::vector<std::string>& args) {
  auto r = os::runProcess({.program = tool_.path, .args = args, .limit = std::chrono::seconds(20)});
  std::vector<std::string> lines;
  if (!r.outcome) return lines;
  std::size_t start = 0;
  // With "a\nb" the passes start at 0 and 2, and the next start, 4, ends the loop. A start equal
  // to the size gives an empty line, which is dropped.
  while (start <= r.out.size()) {
    auto nl = r.out.find('\n', start);
    if (nl == std::string::npos) nl = r.out.size();
    std::string line = trimSpace(r.out.substr(start, nl - start));
    if (!line.empty()) lines.push_back(std::move(line));
    start = nl + 1;
  }
  return lines;
}

bool Shortcuts::supported() const {
  std::error_code ec;
  return fs::exists(tool_.path, ec);
}

ShortcutRun Shortcuts::run(const std::string& rawName, const std::string& input) {
  // Trimmed before the lock is looked up, so " Lamp" and "Lamp" count as one name.
  const std::string name = trimSpace(rawName);
  if (name.empty()) return {"", fail("no shortcut chosen")};
  if (!supported()) return {"", fail(kRunNeedsMac)};

  // The name's lock first, then a slot; given back in the opposite order.
  std::lock_guard nameHeld(lockFor(name));
  // Taking the slot second means that runs waiting for the same name occupy no slot and do not
  // hold up other Shortcuts.
  runSlots_.acquire();
  // Returns the slot on every way out, including the early returns below.
  struct SlotBack {
    std::counting_semaphore<3>& slots;
    ~SlotBack() { slots.release(); }
  } slotBack{runSlots_};
  TempFolder tmp;  // removed before the slot and the name's lock are given back
  if (auto made = makeTempFolder(tmp); !made) return {"", made};

  std::vector<std::string> args{"run", name};
  if (!input.empty()) {
    const fs::path in = tmp.dir / "in.txt";
    if (auto written = os::writeFile(in, input, 0600); !written) return {"", written};
    args.insert(args.end(), {"--input-path", in.string()});
  }
  const fs::path out = tmp.dir / "out.txt";
  args.insert(args.end(), {"--output-path", out.string(), "--output-type", "public.plain-text"});

  auto r = os::runProcess({.program = tool_.path, .args = args, .limit = tool_.runLimit});
  // What the tool printed stands in when the output file cannot be read. This comes before the
  // checks below, so a failed run still returns its output.
  std::string output = os::readFile(out).value_or(r.out);
  if (r.timedOut) return {output, fail(kOpenQuote + name + kCloseQuote + " took longer than 30 seconds")};
  if (!r.outcome) return {output, fail(failureSentence(name, r.errText))};
  return {output, {}};
}

std::vector<ShortcutInfo> Shortcuts::list(bool fresh) {
  if (!supported()) return {};
  return list_.get(
      [this] {
        // Folders are asked for one by one, then the plain list sets the order: three folders take
        // five tool runs. A name found in two folders keeps the later one, and a name found in
        // none gets an empty folder.
        std::map<std::string, std::string> folderOf;
        for (const auto& folder : runListing({"list", "--folders"})) {
          for (const auto& n : runListing({"list", "--folder-name", folder})) folderOf[n] = folder;
        }
        std::vector<ShortcutInfo> list;
        for (const auto& n : runListing({"list"})) {
          auto it = folderOf.find(n);
          list.push_back({n, it == folderOf.end() ? "" : it->second});
        }
        return list;
      },
      fresh);
}

Result<> Shortcuts::openCreate(const std::string& name) {
  if (!supported()) return fail(kNeedMac);
  return platform_.openWithDefault("shortcuts://create-shortcut?name=" + escapeForAddress(name));
}

Result<> Shortcuts::openEdit(const std::string& name) {
  if (!supported()) return fail(kNeedMac);
  // The name is an argument of its own here, not part of an address, so it is not escaped.
  return os::startProcess({.program = tool_.path, .args = {"view", name}});
}

}  // namespace orv
