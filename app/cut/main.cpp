// vellum-cut: removes the background of pictures, as the viewer's click does, in a batch.
//
//   vellum-cut [options] FILE... -o DIR
//
// Each FILE becomes DIR/NAME.png (NAME its base name without the extension), alpha and 16-bit
// samples kept. A file that cannot be read or written is reported on standard error and the others
// go on; the status is 0 when every file was written, 1 when some failed, 2 for bad options
// (found before any file is touched).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/cmdline.h"
#include "imaging/imaging.h"
#include "imaging/io/iepng.h"
#include "imaging/io/iesafewrite.h"

using namespace vellum;

namespace {

constexpr int32_t kDefaultTolerance = 32;  // the viewer's

constexpr const char* kHelp =
    "NAME\n"
    "    vellum-cut - remove the background of pictures\n"
    "\n"
    "SYNOPSIS\n"
    "    vellum-cut [options] FILE... -o DIR\n"
    "\n"
    "DESCRIPTION\n"
    "    Removes the background of each FILE as vellum-view's click does and writes\n"
    "    DIR/NAME.png, NAME being the file's base name without its extension. The\n"
    "    alpha channel and 16-bit samples are kept. The background is the pixels\n"
    "    connected to the seed whose colour lies within the tolerance of the seed's;\n"
    "    its edge with the subject is unmixed (soft edges), so that no fringe of the\n"
    "    old ground stays.\n"
    "\n"
    "OPTIONS\n"
    "    -o DIR          the folder written into (made when missing)\n"
    "    --at X,Y        the seed pixel, in image coordinates; by default the four\n"
    "                    corners, each corner whose colour agrees (within the\n"
    "                    tolerance) with the most other corners seeding the removal\n"
    "    --tolerance N   how far a colour may differ from the seed's, per channel,\n"
    "                    0 to 255 (default 32)\n"
    "    --global        every pixel of the seed's colour, connected or not\n"
    "    --hard          hard edges: the background gets alpha 0, nothing else changes\n"
    "    -j N            files at once (default: the processor's cores)\n"
    "    --overwrite     replace output files that exist (otherwise that file fails)\n"
    "    --help          this text\n"
    "\n"
    "OUTPUT\n"
    "    On a terminal, a progress line (files done of total, files a second, time\n"
    "    left) is updated in place; otherwise one line per file written. Problems\n"
    "    go to standard error, one line each.\n"
    "\n"
    "EXIT STATUS\n"
    "    0 every file was written; 1 some failed; 2 bad options (nothing done).\n";

struct TOptions {
  std::vector<std::string> files;
  std::string dir;
  bool at = false;
  int32_t x = 0, y = 0;
  int32_t tolerance = kDefaultTolerance;
  bool global = false, hard = false, overwrite = false;
  int32_t jobs = 0;
};

[[noreturn]] void Fail(const std::string& Message) {
  std::fprintf(stderr, "vellum-cut: %s\n", Message.c_str());
  std::exit(2);
}

TOptions Parse(int argc, char** argv) {
  TOptions o;
  auto value = [&](int& i, const std::string& option) -> std::string {
    if (i + 1 >= argc) Fail(option + " needs a value");
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      std::exit(0);
    } else if (arg == "-o") {
      o.dir = value(i, arg);
    } else if (arg == "--at") {
      const std::string v = value(i, arg);
      if (!ParsePointText(v, 0, 1 << 30, o.x, o.y))
        Fail("--at: malformed point \"" + v + "\" (expected X,Y, e.g. 0,0)");
      o.at = true;
    } else if (arg == "--tolerance") {
      const std::string v = value(i, arg);
      if (!ParseInt(v, 0, 255, o.tolerance))
        Fail("--tolerance: \"" + v + "\" is not a number from 0 to 255");
    } else if (arg == "-j") {
      const std::string v = value(i, arg);
      if (!ParseInt(v, 1, 1024, o.jobs)) Fail("-j: \"" + v + "\" is not a number from 1 to 1024");
    } else if (arg == "--global") {
      o.global = true;
    } else if (arg == "--hard") {
      o.hard = true;
    } else if (arg == "--overwrite") {
      o.overwrite = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      Fail("unknown option \"" + arg + "\" (see --help)");
    } else {
      o.files.push_back(arg);
    }
  }
  if (o.files.empty()) Fail("no files given (see --help)");
  if (o.dir.empty()) Fail("no output folder given: -o DIR (see --help)");
  if (o.jobs == 0) o.jobs = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  return o;
}

std::string Stem(const std::string& File) {
  const size_t slash = File.rfind('/');
  std::string name = slash == std::string::npos ? File : File.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

// Whether the name exists in any form: a link, dangling or not, counts, as it does for the write.
bool Exists(const std::string& Path) {
  struct stat st;
  return lstat(Path.c_str(), &st) == 0;
}

// One file: read, removed, written. Throws with the reason when it cannot be done.
void Cut(const TOptions& O, const std::string& File, const std::string& Out) {
  // Told before the work; a file that appears under the name meanwhile is kept by the write.
  if (!O.overwrite && Exists(Out))
    throw EIEException("not writing \"" + Out + "\": it exists (--overwrite replaces it)");
  std::string problem;
  const TIEFileFormatInfo* info = ReadableFormat(File, problem);
  if (!info) throw EIEException(problem);
  TIEBitmap image;
  info->LoadFile(File, &image, nullptr);
  if (!image.CheckFormat(kIEBackgroundFormats, true))
    throw EIEException("cannot cut \"" + File + "\": its pixel format is not worked on");
  if (O.at && (O.x >= image.Width() || O.y >= image.Height()))
    throw EIEException("cannot cut \"" + File + "\": --at " + std::to_string(O.x) + "," +
                       std::to_string(O.y) + " lies outside its " + std::to_string(image.Width()) +
                       " x " + std::to_string(image.Height()) + " pixels");
  const std::vector<TPoint> seeds =
      O.at ? std::vector<TPoint>{Point(O.x, O.y)} : IECornerSeeds(&image, O.tolerance);
  IERemoveBackground(&image, seeds, O.tolerance, O.global ? iermGlobal : iermContiguous,
                     O.hard ? ieemHard : ieemSoft);
  // Written fast: the deflate level of a default write costs several times the rest of the work,
  // for files a fifth smaller on a flat ground. No resolution is recorded, as without Params.
  TIOParams params;
  params.SetPNG_Compression(ioPNG_Fast);
  params.SetDpiX(0);
  params.SetDpiY(0);
  IEWriteFileSafely(
      Out, [&](TStream* Stream) { IESavePNGToStream(Stream, &image, &params); }, "PNG",
      O.overwrite ? iewmReplace : iewmKeepExisting);
}

}  // namespace

int main(int argc, char** argv) {
  const TOptions options = Parse(argc, argv);
  // Files in parallel keep the cores busy: a file's own work split among the library's threads
  // would only make the jobs wait for each other.
  if (options.jobs > 1 && options.files.size() > 1) GetGlobalSettings()->SetThreadCount(1);
  if (!Exists(options.dir) && mkdir(options.dir.c_str(), 0777) != 0)
    Fail("cannot make the output folder \"" + options.dir + "\"");
  struct stat st;
  if (stat(options.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    Fail("\"" + options.dir + "\" is not a folder");

  const int32_t total = static_cast<int32_t>(options.files.size());
  std::vector<std::string> outputs(total);
  std::vector<bool> clash(total, false);
  std::set<std::string> taken;
  for (int32_t i = 0; i < total; ++i) {
    outputs[i] = options.dir + "/" + Stem(options.files[i]) + ".png";
    // Two inputs of one name would write one file twice, in any order.
    clash[i] = !taken.insert(outputs[i]).second;
  }

  const bool terminal = isatty(STDOUT_FILENO);
  const auto start = std::chrono::steady_clock::now();
  std::atomic<int32_t> next{0};
  std::atomic<bool> anyFailed{false};
  std::mutex out;
  int32_t done = 0;
  auto report = [&](const std::string& Line) {
    std::lock_guard<std::mutex> lock(out);
    ++done;
    if (!terminal) {
      if (!Line.empty()) std::printf("%s\n", Line.c_str());
      std::fflush(stdout);
      return;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = seconds > 0 ? done / seconds : 0;
    const double left = rate > 0 ? (total - done) / rate : 0;
    std::printf("\r%d of %d files, %.1f files/s, %.0f s left   ", done, total, rate, left);
    if (done == total) std::printf("\n");
    std::fflush(stdout);
  };
  auto worker = [&] {
    for (int32_t i; (i = next++) < total;) {
      std::string error;
      try {
        if (clash[i])
          throw EIEException("not writing \"" + outputs[i] + "\" for \"" + options.files[i] +
                             "\": an earlier file of the same name writes it");
        Cut(options, options.files[i], outputs[i]);
      } catch (const std::exception& e) {
        error = e.what();
      }
      if (!error.empty()) {
        anyFailed = true;
        std::lock_guard<std::mutex> lock(out);
        std::fprintf(stderr, "%svellum-cut: %s\n", terminal ? "\r" : "", error.c_str());
      }
      report(error.empty() ? options.files[i] + " -> " + outputs[i] : std::string());
    }
  };
  std::vector<std::thread> threads;
  for (int32_t t = 1; t < std::min(options.jobs, total); ++t) threads.emplace_back(worker);
  worker();
  for (std::thread& t : threads) t.join();
  return anyFailed ? 1 : 0;
}
