// Speed and memory figures of page conversion: how the converters, a title
// cache refill and the whole Convert call grow from 100 to 1000 posts or
// threads, Convert against the bare code page conversion of the same bytes, and
// the peak memory of converting a dat file. Each figure is printed with its
// target and "ok" or "OVER".
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_inputs.h"
#include "bench/bench_layers.h"
#include "convert/dat_to_html.h"
#include "convert/thread_list.h"
#include "convert/thread_page.h"
#include "convert/title_lookup.h"
#include "extension/convert.h"
#include "extension/extension_state.h"
#include "platform/cp932/cp932.h"
#include "platform/platform.h"

// Heap accounting: every allocation carries its size in front of it, so that
// the bytes in use and their peak can be followed.
namespace {

constexpr std::size_t kHeader = alignof(std::max_align_t);
std::size_t gInUse = 0;
std::size_t gPeak = 0;

void* Allocate(std::size_t n) {
  void* block = std::malloc(n + kHeader);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = n;
  gInUse += n;
  if (gInUse > gPeak) gPeak = gInUse;
  return static_cast<char*>(block) + kHeader;
}

void Release(void* p) noexcept {
  if (p == nullptr) return;
  void* block = static_cast<char*>(p) - kHeader;
  gInUse -= *static_cast<std::size_t*>(block);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t n) {
  return Allocate(n);
}
void* operator new[](std::size_t n) {
  return Allocate(n);
}
void operator delete(void* p) noexcept {
  Release(p);
}
void operator delete[](void* p) noexcept {
  Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  Release(p);
}

namespace tallowen::bench {
namespace {

using Clock = std::chrono::steady_clock;

// How many times longer 1000 posts or threads may take than 100.
constexpr double kGrowthTarget = 11;

// Figures that are compared are measured in turns, this many rounds.
constexpr int kRounds = 3;

// Seconds per run: the fastest of many timed runs, the cost of the code itself,
// to which other work on a shared machine can only add; setup runs before
// every run and is not counted.
double SecondsPerRun(const std::function<void()>& setup, const std::function<void()>& run) {
  setup();
  run();  // warm-up
  std::vector<double> times;
  double spent = 0;
  while (times.size() < 15 || (spent < 0.3 && times.size() < 5000)) {
    setup();
    const auto start = Clock::now();
    run();
    const double t = std::chrono::duration<double>(Clock::now() - start).count();
    times.push_back(t);
    spent += t;
  }
  return *std::min_element(times.begin(), times.end());
}

// The measures run in turns, kRounds rounds, each giving its fastest: a slow
// spell of a shared machine then weighs on no figure alone.
template <std::size_t N>
std::array<double, N> FastestInTurns(const std::array<std::function<double()>, N>& measures) {
  std::array<double, N> fastest;
  fastest.fill(std::numeric_limits<double>::infinity());
  for (int round = 0; round < kRounds; ++round) {
    for (std::size_t i = 0; i < N; ++i) fastest[i] = std::min(fastest[i], measures[i]());
  }
  return fastest;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "tallowen_bench: %s\n", what);
  std::exit(1);
}

// Stand-ins for the services that conversion does not time: a fixed clock, a
// module folder, and no dialogs, message boxes or host object creation.
class FixedClock : public tallowen::Clock {
 public:
  LocalTime Now() override { return {2009, 1, 2, 3, 4, 5}; }
};

class FolderModule : public ModuleInfo {
 public:
  Text folder;
  Text Folder() override { return folder; }
  VersionNumbers Version() override { return {1, 3, 0, 213}; }
  Text Comments() override { return u"tallowen"; }
};

class NoMessageBox : public ModalMessageBox {
 public:
  void ShowInformation(std::int32_t, TextView, TextView) override {}
};

class NoDialogs : public PostDialogs {
 public:
  std::unique_ptr<PostDialogWindow> Create() override { Fail("no dialog in the benchmark"); }
};

class NoHosts : public HostObjects {
 public:
  std::unique_ptr<AppObject> CreateAppObject() override { return nullptr; }
  std::unique_ptr<BrowserObject> CreateBrowserObject() override { return nullptr; }
};

// A host whose downloads are served from memory into real files.
class ServingBrowser : public BrowserObject {
 public:
  std::map<Text, std::string> pages;
  Text tempPath;
  Text URLEncode(TextView value, Int16) override { return Text(value); }
  Text TempPath() override { return tempPath; }
  Text RequestURL(std::int32_t, Text& url, TextView, TextView, Text& file, Int16) override {
    auto it = pages.find(url);
    if (it == pages.end()) return {};
    std::ofstream out(std::filesystem::path(ToUtf8(file)), std::ios::binary);
    out << it->second;
    return out ? u"OK" : u"";
  }
};

// The real file system, profile files and code page in a folder of their own;
// the host, clock and module are stand-ins.
struct FileWorld {
  explicit FileWorld(const std::filesystem::path& folder)
      : layers(TheSystemLayers()), platform{layers.files, layers.ansi, layers.profiles, hosts,
                                            clock,        dialogs,     messageBox,      module} {
    std::filesystem::create_directories(folder / "host");
    module.folder = FromUtf8(folder.string());
    auto owned = std::make_unique<ServingBrowser>();
    browser = owned.get();
    browser->tempPath = FromUtf8((folder / "host").string());
    state.browserObject = std::move(owned);
    state.settingsPath = JoinPath(layers.files, module.folder, u"tallowen.ini");
  }

  SystemLayers layers;
  NoHosts hosts;
  FixedClock clock;
  NoDialogs dialogs;
  NoMessageBox messageBox;
  FolderModule module;
  Platform platform;
  ServingBrowser* browser = nullptr;
  ExtensionState state;
};

void PrintRatio(const char* name, double t100, double t1000, double target) {
  const double ratio = t1000 / t100;
  std::printf("%-28s %10.3f ms %10.3f ms %8.2f   <= %-4g %s\n", name, t100 * 1e3, t1000 * 1e3,
              ratio, target, ratio <= target ? "ok" : "OVER");
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteAll(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

struct ConvertFigures {
  double convertSeconds;
  double codecSeconds;
  double fileCodecSeconds;
  double peakBytes;
  double utf16Bytes;
};

// The whole Convert call on a dat file holding bytes, against decoding and
// encoding the same bytes, alone and with the file read and written back as
// Convert does (what no conversion of the file can do without), and its peak
// heap use.
ConvertFigures MeasureConvert(FileWorld& world, const std::filesystem::path& file,
                              const std::string& bytes) {
  const Text path = FromUtf8(file.string());
  const auto restore = [&] { WriteAll(file, bytes); };
  const auto convert = [&] {
    if (Convert(world.state, world.platform, 0, path, kThreadUrl, kDatUrl) != 1) {
      Fail("Convert did not convert the dat file");
    }
  };
  // The code page conversion that Convert itself uses: the system's on
  // Windows, the codec of the POSIX stand-ins elsewhere.
  AnsiCodePage& ansi = world.layers.ansi;
  const auto codec = [&] {
    const Text text = ansi.Decode(bytes);
    const std::string back = ansi.Encode(text);
    if (back.empty() && !bytes.empty()) Fail("codec gave nothing");
  };
  FileSystem& files = world.layers.files;
  const auto fileCodec = [&] {
    files.WriteBytes(path, ansi.Encode(ansi.Decode(files.ReadBytes(path))));
  };
  const auto [convertSeconds, codecSeconds, fileCodecSeconds] = FastestInTurns<3>(
      {[&] { return SecondsPerRun(restore, convert); }, [&] { return SecondsPerRun([] {}, codec); },
       [&] { return SecondsPerRun(restore, fileCodec); }});
  ConvertFigures figures{convertSeconds, codecSeconds, fileCodecSeconds, 0, 0};
  restore();
  // The kept page buffer counts as used by the conversion.
  Text().swap(world.state.pageBuffer);
  const std::size_t before = gInUse;
  gPeak = gInUse;
  convert();
  figures.peakBytes = static_cast<double>(gPeak - before);
  figures.utf16Bytes = 2.0 * static_cast<double>(ansi.Decode(bytes).size());
  return figures;
}

struct ConverterFigures {
  double characters;
  double seconds;
  double peakBytes;
};

// A large input's time per character against the reference's, and its peak
// memory against its UTF-16 size.
void PrintLargeFigures(const char* name, const ConverterFigures& f,
                       const ConverterFigures& reference) {
  const double perCharacter =
      (f.seconds / f.characters) / (reference.seconds / reference.characters);
  const double memoryRatio = f.peakBytes / (2 * f.characters);
  std::printf("  %s: %.1f ms, %.0f KiB UTF-16\n", name, f.seconds * 1e3, 2 * f.characters / 1024);
  std::printf(
      "    time per character %.2f x (target <= 1.5) %s; peak heap %.2f x UTF-16 size "
      "(target <= 4) %s\n",
      perCharacter, perCharacter <= 1.5 ? "ok" : "OVER", memoryRatio,
      memoryRatio <= 4 ? "ok" : "OVER");
}

void PrintConvertFigures(const char* name, const ConvertFigures& f) {
  const double codecRatio = f.convertSeconds / f.codecSeconds;
  const double fileRatio = f.convertSeconds / f.fileCodecSeconds;
  const double memoryRatio = f.peakBytes / f.utf16Bytes;
  std::printf("%s\n", name);
  std::printf(
      "  Convert %.3f ms; decode+encode %.3f ms: %.2f x; read+decode+encode+write %.3f ms: "
      "ratio %.2f (target <= 2) %s\n",
      f.convertSeconds * 1e3, f.codecSeconds * 1e3, codecRatio, f.fileCodecSeconds * 1e3, fileRatio,
      fileRatio <= 2 ? "ok" : "OVER");
  std::printf("  peak heap %.0f KiB, UTF-16 size %.0f KiB: %.2f x (target <= 4) %s\n",
              f.peakBytes / 1024, f.utf16Bytes / 1024, memoryRatio,
              memoryRatio <= 4 ? "ok" : "OVER");
}

// A Convert of a 20-post dat whose thread has no read point yet, with a
// settings file that holds the read points of count other threads (written
// just before, so that the read point is read twice), against
// reading and writing that settings file's bytes: a long history must not slow
// every page.
void PrintReadPointFigures(FileWorld& world, const std::filesystem::path& file, int count) {
  std::string settings = "[ReadPoint]\r\n";
  for (int i = 0; i < count; ++i) {
    settings += "http://pc11.board.example.jp/test/read.cgi/news/" +
                std::to_string(1100000000 + i) + "/=" + std::to_string(i % 1000 + 1) + "\r\n";
  }
  const std::filesystem::path settingsFile(ToUtf8(world.state.settingsPath));
  const std::string dat = Cp932Encode(DatText(20));
  const Text path = FromUtf8(file.string());
  FileSystem& files = world.layers.files;
  const auto [convertSeconds, fileSeconds] = FastestInTurns<2>(
      {[&] {
         return SecondsPerRun(
             [&] {
               WriteAll(file, dat);
               WriteAll(settingsFile, settings);
             },
             [&] {
               if (Convert(world.state, world.platform, 0, path, kThreadUrl, kDatUrl) != 1)
                 Fail("Convert did not convert the dat file");
             });
       },
       [&] {
         return SecondsPerRun([&] { WriteAll(settingsFile, settings); },
                              [&] {
                                files.WriteBytes(world.state.settingsPath,
                                                 files.ReadBytes(world.state.settingsPath));
                              });
       }});
  const double ratio = convertSeconds / fileSeconds;
  std::printf("  %6d read points (%5.0f KiB): Convert %.3f ms; read+write %.3f ms: ratio %.2f",
              count, static_cast<double>(settings.size()) / 1024, convertSeconds * 1e3,
              fileSeconds * 1e3, ratio);
  // With a short history the page's own work outweighs the file's; the target
  // is for a long one.
  if (count >= 100000)
    std::printf(" (target <= 3) %s\n", ratio <= 3 ? "ok" : "OVER");
  else
    std::printf("\n");
  std::filesystem::remove(settingsFile);
}

int Run(const std::filesystem::path& folder, const std::filesystem::path& samples) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);

  // The converters alone; the dat page's title comes from the title cache.
  FileWorld world(folder);
  world.browser->pages[Text(kListUrl)] =
      Cp932Encode(u"<a href=\"1200000002/l50\">1: ベンチマーク用のスレッド (1000)</a>\n");
  ExtensionState& state = world.state;

  std::printf("%-28s %13s %13s %8s\n", "time at 100 and 1000", "100", "1000", "ratio");
  // Seconds per run of convert on input.
  const auto converterSeconds = [&](const Text& input, auto convert) {
    Text text;
    return SecondsPerRun([&] { text = input; },
                         [&] {
                           if (!convert(text)) Fail("a converter declined its input");
                         });
  };
  // The peak heap use of one run beyond what was in use before it, the page's
  // buffer included, with the seconds per run.
  const auto converterFigures = [&](const Text& input, auto convert, double seconds) {
    Text text = input;
    Text().swap(state.pageBuffer);
    const std::size_t before = gInUse;
    gPeak = gInUse;
    convert(text);
    return ConverterFigures{static_cast<double>(input.size()), seconds,
                            static_cast<double>(gPeak - before)};
  };
  const auto measured = [&](const Text& input, auto convert) {
    return converterFigures(input, convert, converterSeconds(input, convert));
  };
  // Each keeps the page's room for the next page, as Convert does once the
  // page is written out.
  const auto keepingRoom = [&](auto convert) {
    return [&state, convert](Text& text) {
      const bool converted = convert(text);
      KeepPageBuffer(state, std::move(text));
      return converted;
    };
  };
  const auto dat = keepingRoom([&](Text& text) {
    Int16 lastPost = 0;
    return ConvertDat(text, lastPost, kThreadUrl, state, world.platform);
  });
  const auto page = keepingRoom([&](Text& text) {
    Int16 lastPost = 0;
    return ConvertThreadPage(text, lastPost, kThreadUrl, state);
  });
  const auto list =
      keepingRoom([&](Text& text) { return ConvertThreadList(text, kListUrl, state); });
  // The figures of 100 and of 1000, measured in turns.
  const auto inTurns = [&](const Text& input100, const Text& input1000, auto convert) {
    const auto [seconds100, seconds1000] =
        FastestInTurns<2>({[&] { return converterSeconds(input100, convert); },
                           [&] { return converterSeconds(input1000, convert); }});
    return std::pair{converterFigures(input100, convert, seconds100),
                     converterFigures(input1000, convert, seconds1000)};
  };
  const auto [dat100, dat1000] = inTurns(DatText(100), DatText(1000), dat);
  const auto [page100, page1000] = inTurns(ThreadPageText(100), ThreadPageText(1000), page);
  const auto [list100, list1000] = inTurns(ThreadListText(100), ThreadListText(1000), list);
  PrintRatio("DatToHtml", dat100.seconds, dat1000.seconds, kGrowthTarget);
  PrintRatio("ThreadPageToText", page100.seconds, page1000.seconds, kGrowthTarget);
  PrintRatio("ThreadListToText", list100.seconds, list1000.seconds, kGrowthTarget);

  // A title cache refill: every lookup misses (its key is not listed), so the
  // cache is deleted, the list downloaded and every title written.
  const auto refillTime = [&](int threads) {
    world.browser->pages[Text(kListUrl)] = Cp932Encode(ThreadListText(threads));
    return SecondsPerRun([] {},
                         [&] {
                           GetThreadTitle(TitleSourceOf(world.state, world.platform),
                                          u"pc11.board.example.jp", u"news", u"1");
                         });
  };
  const auto [refill100, refill1000] =
      FastestInTurns<2>({[&] { return refillTime(100); }, [&] { return refillTime(1000); }});
  PrintRatio("title cache refill", refill100, refill1000, kGrowthTarget);

  // The whole Convert call on a file; the title is in the cache again after
  // the first call.
  world.browser->pages[Text(kListUrl)] =
      Cp932Encode(u"<a href=\"1200000002/l50\">1: ベンチマーク用のスレッド (1000)</a>\n");
  const std::filesystem::path file = folder / "download.dat";
  const std::string bytes100 = Cp932Encode(DatText(100));
  const std::string bytes1000 = Cp932Encode(DatText(1000));
  const ConvertFigures f100 = MeasureConvert(world, file, bytes100);
  const ConvertFigures f1000 = MeasureConvert(world, file, bytes1000);
  PrintRatio("Convert on a dat file", f100.convertSeconds, f1000.convertSeconds, kGrowthTarget);
  std::printf("\n");
  PrintConvertFigures("1000-post dat file", f1000);

  std::printf("\nConvert of a 20-post dat with stored read points, against the settings file\n");
  for (const int count : {1000, 10000, 100000}) PrintReadPointFigures(world, file, count);

  // Large inputs: the page slots all taken by posts of 10,000 characters and
  // more, and pages and lists of 30,000 posts or threads (some 20 MB in
  // UTF-16) take time and memory in proportion.
  std::printf("\nlarge inputs, against the 1000 posts or threads above\n");
  PrintLargeFigures("DatToHtml, 1100 posts of 10,000+ characters", measured(DatText(1100, 80), dat),
                    dat1000);
  PrintLargeFigures("ThreadPageToText, 30000 posts", measured(ThreadPageText(30000), page),
                    page1000);
  PrintLargeFigures("ThreadListToText, 30000 threads", measured(ThreadListText(30000), list),
                    list1000);
  PrintConvertFigures("Convert, 1100-post dat of 10,000+ characters a post",
                      MeasureConvert(world, file, Cp932Encode(DatText(1100, 80))));

  // Every real sample dat file, in name order.
  std::vector<std::filesystem::path> samplePaths;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(samples / "dat", error)) {
    if (entry.path().extension() == ".dat") samplePaths.push_back(entry.path());
  }
  std::sort(samplePaths.begin(), samplePaths.end());
  if (samplePaths.empty()) std::printf("no sample dat files in %s\n", samples.string().c_str());
  for (const auto& sample : samplePaths) {
    const std::string name = "sample " + sample.filename().string();
    PrintConvertFigures(name.c_str(), MeasureConvert(world, file, ReadAll(sample)));
  }
  std::filesystem::remove_all(folder);
  return 0;
}

}  // namespace
}  // namespace tallowen::bench

int main(int argc, char** argv) {
  const std::filesystem::path folder =
      argc > 1 ? std::filesystem::path(argv[1])
               : std::filesystem::temp_directory_path() / "tallowen-bench";
  const std::filesystem::path samples = argc > 2 ? argv[2] : TALLOWEN_SAMPLES_DIR;
  return tallowen::bench::Run(folder, samples);
}
