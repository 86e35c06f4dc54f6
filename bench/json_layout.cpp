// Reading, writing and storing a 20 MiB layout made mostly of embedded pictures,
// against plain file writes of the same bytes; and reading and checking a 60 MiB
// save of one page of three million keys, with its peak memory.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/deck.hpp"
#include "core/starter.hpp"
#include "core/store.hpp"
#include "core/validate.hpp"
#include "os/files.hpp"

namespace {

using namespace orv;

const Deck& bigDeck() {
  static const Deck d = [] {
    Deck deck = starterDeck();
    // 60 keys with a 340 KiB picture each, on three pages of the first profile.
    const std::string picture = "img:data:image/png;base64," + std::string(340 * 1024, 'Q');
    for (int page = 0; page < 3; ++page) {
      Page p;
      for (int slot = 0; slot < 18 && page * 18 + slot < 60; ++slot) {
        Key k;
        k.id = "p" + std::to_string(page) + "k" + std::to_string(slot);
        k.slot = slot;
        k.label = "Picture " + std::to_string(slot);
        k.icon = picture;
        k.fill = true;
        p.keys.push_back(k);
      }
      deck.profiles[0].pages.push_back(p);
    }
    return deck;
  }();
  return d;
}

void WriteIndented(benchmark::State& st) {
  std::size_t bytes = 0;
  for (auto _ : st) {
    std::string text = json::indented(bigDeck());
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * bytes));
}
BENCHMARK(WriteIndented)->Unit(benchmark::kMillisecond);

void Read(benchmark::State& st) {
  const std::string text = json::indented(bigDeck());
  for (auto _ : st) {
    Deck d;
    if (!json::decode(text, d) || d.profiles[0].pages.size() != 4) st.SkipWithError("decode failed");
    benchmark::DoNotOptimize(d);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text.size()));
}
BENCHMARK(Read)->Unit(benchmark::kMillisecond);

struct Folder {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "orv-bench-save";
  Folder() { std::filesystem::create_directories(dir); }
  ~Folder() { std::filesystem::remove_all(dir); }
};

// The whole store: stamp, encoding, the day's backup and the flushed atomic write.
void SaveDeck(benchmark::State& st) {
  Folder f;
  SystemClock clock;
  Log log(clock);
  Store store(f.dir, clock, log);
  store.update([](Store::Locked& s) { s.deck = bigDeck(); });
  for (auto _ : st) {
    const bool saved = static_cast<bool>(store.update([](Store::Locked& s) { return s.saveDeck(); }));
    if (!saved) st.SkipWithError("save failed");
  }
}
BENCHMARK(SaveDeck)->Unit(benchmark::kMillisecond)->UseRealTime();

// Writes the bytes to the file and flushes it to disk, as plainly as it can be done.
bool writeFlushed(const std::filesystem::path& file, const std::string& text) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  return ::close(fd) == 0 && written;
}

// The reference: the same bytes written twice (as a store writes them), each
// flushed to disk, with plain writes.
void PlainWrites(benchmark::State& st) {
  Folder f;
  const std::string text = json::indented(bigDeck());
  for (auto _ : st) {
    if (!writeFlushed(f.dir / "a.json", text) || !writeFlushed(f.dir / "b.json", text)) st.SkipWithError("write failed");
  }
}
BENCHMARK(PlainWrites)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 60 MiB save body: one page of 3,145,728 keys that all share one id.
const std::string& hugeSave() {
  static const std::string body = [] {
    std::string text = R"({"base":"","deck":{"version":1,"profiles":[{"id":"p","name":"P","cols":6,"rows":3,)"
                       R"("pages":[{"keys":[)";
    const std::string key = R"({"id":"k","slot":0})";
    for (int i = 0; i < 3145728; ++i) {
      if (i > 0) text += ',';
      text += key;
    }
    return text + "]}]}]}}";
  }();
  return body;
}

// A line "<name>: <n> kB" of /proc/self/status, in bytes.
double statusBytes(const std::string& name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(name + ":", 0) == 0) return std::stod(line.substr(name.size() + 1)) * 1024;
  }
  return 0;
}

// The save refused as the server refuses it; the counters give the peak
// resident memory the reading and check added, in MiB and per byte of the
// body (which was already in memory).
void CheckHugeSave(benchmark::State& st) {
  const std::string& body = hugeSave();
  auto once = [&] {
    auto read = readLayoutSave(body);
    if (read || read.error() != "Not saved: two keys have the same id") st.SkipWithError("not refused as expected");
  };
  const double before = statusBytes("VmRSS");
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  once();
  const double growth = statusBytes("VmHWM") - before;
  for (auto _ : st) once();
  st.counters["peak_growth_MiB"] = growth / (1 << 20);
  st.counters["growth_per_body_byte"] = growth / static_cast<double>(body.size());
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * body.size()));
}
BENCHMARK(CheckHugeSave)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
