// vellum-cut against ImageMagick, in one run.
//
// Throughput: 200 product shots of 1600 x 1200 pixels (1.9 MP, PNG) made here, cut by vellum-cut
// with -j 4 and by `mogrify -fuzz 10% -transparent white` run on 4 files at a time (xargs -P 4,
// one process of 50 files each, ImageMagick's own threads limited to one), both held to the same
// 4 cores with taskset. Goal: vellum-cut's files a second at least 3x mogrify's.
//
// Edge error: the fixtures with a known matte (tests/support/cutout_fixture.h) over white and over
// a noisy near-white JPEG ground, cut by IERemoveBackground (corner seeds, the default tolerance)
// and by `convert -fuzz F% -transparent white` for F in 5, 10, 15, 20 and 30; the mean error in
// the edge band of ours against ImageMagick's best. Goals: at most 1/3 of it on white, 1/2 on the
// JPEG ground.
//
// Needs ImageMagick's convert and mogrify, taskset and xargs on the PATH; VELLUM_CUT names the
// vellum-cut to run (default: the one built beside this benchmark).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "imaging/io/iepng.h"
#include "tests/support/cutout_fixture.h"

using namespace vellum;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kFiles = 200;
constexpr int32_t kScale = 8;  // 1600 x 1200
constexpr int32_t kTolerance = 32;

// Runs a shell command line; false (with a line on standard error) unless it exits with 0.
bool Shell(const std::string& Command) {
  const int status = std::system(Command.c_str());
  if (status == 0) return true;
  std::fprintf(stderr, "bench cut: failed (%d): %s\n", status, Command.c_str());
  return false;
}

double Seconds(const std::string& Command) {
  const auto start = std::chrono::steady_clock::now();
  if (!Shell(Command)) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string Quote(const std::string& Text) { return "'" + Text + "'"; }

int Throughput(const fs::path& Dir, const std::string& Cut) {
  testing::TCutoutFixture f;
  testing::MakeCutoutFixture(f, false, kScale);
  const fs::path in = Dir / "in", ours = Dir / "vellum", theirs = Dir / "mogrify";
  fs::create_directories(in);
  fs::create_directories(theirs);
  IESavePNG((in / "shot000.png").string(), &f.Image, nullptr);
  std::string list;
  for (int32_t i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "shot%03d.png", i);
    if (i > 0) fs::copy_file(in / "shot000.png", in / name);
    list += (in / name).string() + "\n";
  }
  std::ofstream(Dir / "list") << list;
  std::printf("throughput: %d files of %d x %d pixels, 4 cores (taskset -c 0-3)\n", kFiles, f.Width,
              f.Height);
  const std::string cores = "taskset -c 0-3 ";
  // Ours first and theirs second, then again the other way round; each tool's best counts.
  double best[2] = {1e30, 1e30};
  for (int round = 0; round < 2; ++round)
    for (int k = 0; k < 2; ++k) {
      const int tool = round == 0 ? k : 1 - k;
      fs::remove_all(ours);
      fs::remove_all(theirs);
      fs::create_directories(theirs);
      const double s =
          tool == 0 ? Seconds(cores + "xargs -a " + Quote((Dir / "list").string()) + " " +
                              Quote(Cut) + " -j 4 -o " + Quote(ours.string()) + " >/dev/null")
                    : Seconds("MAGICK_THREAD_LIMIT=1 " + cores + "xargs -a " +
                              Quote((Dir / "list").string()) + " -P 4 -n " +
                              std::to_string(kFiles / 4) + " mogrify -path " +
                              Quote(theirs.string()) + " -fuzz 10% -transparent white");
      if (s < 0) return 1;
      best[tool] = std::min(best[tool], s);
    }
  const double oursRate = kFiles / best[0], theirsRate = kFiles / best[1];
  std::printf("  vellum-cut -j 4                          %7.2f files/s (%.2f s)\n", oursRate,
              best[0]);
  std::printf("  mogrify -fuzz 10%% -transparent white x 4 %7.2f files/s (%.2f s)\n", theirsRate,
              best[1]);
  std::printf("ratio vellum-cut files/s                  %7.2fx mogrify's (goal: at least 3x)\n",
              oursRate / theirsRate);
  return 0;
}

int EdgeError(const fs::path& Dir) {
  std::printf("edge error: mean error in the edge band, 0 .. 255\n");
  struct TCase {
    const char* name;
    bool jpeg;
    double goal;
  };
  for (const TCase& c : {TCase{"white ground", false, 1.0 / 3}, TCase{"JPEG ground", true, 0.5}}) {
    testing::TCutoutFixture f;
    testing::MakeCutoutFixture(f, c.jpeg);
    // ImageMagick gets the very pixels ours gets (the JPEG ground as decoded).
    const std::string in = (Dir / "fixture.png").string(), out = (Dir / "im.png").string();
    IESavePNG(in, &f.Image, nullptr);
    double best = 1e9;
    int32_t bestFuzz = 0;
    for (int32_t fuzz : {5, 10, 15, 20, 30}) {
      if (!Shell("convert " + Quote(in) + " -fuzz " + std::to_string(fuzz) +
                 "% -transparent white " + Quote("PNG32:" + out)))
        return 1;
      TIEBitmap b;
      IELoadPNG(out, &b, nullptr);
      const testing::TCutoutScore s = testing::Measure(f, b);
      std::printf(
          "  %-12s convert -fuzz %2d%%  band %6.2f  subject lost %5lld  background kept "
          "%5lld of %lld\n",
          c.name, fuzz, s.BandError, static_cast<long long>(s.SubjectLost),
          static_cast<long long>(s.BackgroundKept), static_cast<long long>(s.BackgroundPixels));
      if (s.BandError < best) {
        best = s.BandError;
        bestFuzz = fuzz;
      }
    }
    TIEBitmap b(&f.Image);
    IERemoveBackground(&b, IECornerSeeds(&b, kTolerance), kTolerance, iermContiguous, ieemSoft);
    const testing::TCutoutScore s = testing::Measure(f, b);
    std::printf(
        "  %-12s vellum (soft)      band %6.2f  subject lost %5lld  background kept "
        "%5lld of %lld  highlight lost %lld\n",
        c.name, s.BandError, static_cast<long long>(s.SubjectLost),
        static_cast<long long>(s.BackgroundKept), static_cast<long long>(s.BackgroundPixels),
        static_cast<long long>(s.HighlightLost));
    std::printf(
        "ratio %-12s band error %7.3fx ImageMagick's best (-fuzz %d%%; goal: at most "
        "%.2fx)\n",
        c.name, s.BandError / best, bestFuzz, c.goal);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cut = std::getenv("VELLUM_CUT") ? std::getenv("VELLUM_CUT") : "";
  if (cut.empty()) cut = (fs::absolute(fs::path(argv[0])).parent_path() / "../vellum-cut").string();
  if (argc > 1) cut = argv[1];
  std::string pattern = (fs::temp_directory_path() / "vellum-bench-cut-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("bench cut: mkdtemp");
    return 1;
  }
  const fs::path dir = pattern;
  int status = EdgeError(dir);
  if (status == 0) status = Throughput(dir, cut);
  fs::remove_all(dir);
  return status;
}
