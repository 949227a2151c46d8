// The image workers: drawings come back as pixels from a reused process, and a drawing that aborts,
// spins or eats memory costs one image and one worker, never the caller. The worker's confinement
// is checked in a child process of the test.
#include "imaging/image_worker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "imaging/png.h"
#include "support/eventually.h"
#include "support/svg_cases.h"
#include "support/worker_states.h"
#include "worker/sandbox.h"

namespace rvl::imaging {
namespace {

using namespace std::chrono_literals;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Kind = WorkerFailure::Kind;

Bytes bytesOf(const std::string& s) { return Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// Polls until no worker is computing: killed ones are gone, the others wait for input.
bool workersAllIdle() {
  return rvl::testing::eventually([] {
    auto states = rvl::testing::workerStates(::getpid());
    return std::all_of(states.begin(), states.end(), [](char s) { return s == 'S'; });
  });
}

void expectOrdinaryDrawing(ImageWorkers& workers) {
  auto image = workers.decode(WorkerFormat::svg, bytesOf(testing::ordinarySvg()), 800, kMaxImagePixels);
  ASSERT_TRUE(image) << image.error().message;
  ASSERT_EQ(image->width, 40);
  ASSERT_EQ(image->height, 20);
  const uint8_t* left = image->row(10);
  const uint8_t* right = image->row(10) + 4 * 30;
  EXPECT_EQ(std::vector<int>(left, left + 4), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(right[3], 0) << "outside the square the drawing is transparent";
}

TEST(ImageWorkers, DrawsInOneReusedWorkerAndDecodesRasterFilesAlike) {
  ImageWorkers workers(RVL_WORKER_PROGRAM, 2);
  for (int i = 0; i < 3; ++i) expectOrdinaryDrawing(workers);
  EXPECT_EQ(rvl::testing::workerStates(::getpid()).size(), 1u) << "one file after the other needs one worker";

  // The same request carries a PNG; what comes back is what the proxy's own decoder reads.
  Image square = *Image::create(3, 2);
  for (size_t i = 0; i < square.byteSize(); ++i) square.pixels[i] = static_cast<uint8_t>(i * 7);
  auto png = encodePng(square);
  ASSERT_TRUE(png);
  auto viaWorker = workers.decode(WorkerFormat::png, Bytes(*png), -1, kMaxImagePixels);
  auto inProcess = decodePng(Bytes(*png));
  ASSERT_TRUE(viaWorker && inProcess);
  EXPECT_EQ(std::string(viaWorker->pixels.get(), viaWorker->pixels.get() + viaWorker->byteSize()),
            std::string(inProcess->pixels.get(), inProcess->pixels.get() + inProcess->byteSize()));

  // The decoder's own refusal is an answer, not a failure of the worker.
  auto refused = workers.decode(WorkerFormat::svg, bytesOf("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect"), 800,
                                kMaxImagePixels);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Kind::refused);
  EXPECT_EQ(rvl::testing::workerStates(::getpid()).size(), 1u);
}

TEST(ImageWorkers, CallersAtOnceShareAtMostTheirNumberOfWorkers) {
  ImageWorkers workers(RVL_WORKER_PROGRAM, 2);
  std::atomic<std::size_t> most{0};
  std::atomic<bool> done{false};
  std::thread watch([&] {
    while (!done) {
      most = std::max(most.load(), rvl::testing::workerStates(::getpid()).size());
      std::this_thread::sleep_for(1ms);
    }
  });
  std::vector<std::thread> callers;
  for (int i = 0; i < 4; ++i)
    callers.emplace_back([&] {
      for (int j = 0; j < 5; ++j) expectOrdinaryDrawing(workers);
    });
  for (auto& t : callers) t.join();
  done = true;
  watch.join();
  EXPECT_GE(most.load(), 1u);
  EXPECT_LE(most.load(), 2u);
  EXPECT_LE(rvl::testing::workerStates(::getpid()).size(), 2u);
}

TEST(ImageWorkers, AHostileDrawingCostsOneWorkerAndTheNextFileGetsANewOne) {
  WorkerLimits limits;
  limits.cpuPerFile = 1s;
  limits.wallPerFile = 20s;
  limits.addressSpace = 512ull << 20;
  ImageWorkers workers(RVL_WORKER_PROGRAM, 1, limits);
  struct Case {
    const char* name;
    std::string svg;
    const char* why;
  } cases[] = {
      {"font size 1e9", testing::hugeFontSvg(), "the image worker died of signal SIGABRT"},
      {"23 x 23 kernel", testing::bigKernelSvg(), "the image worker died of signal SIGABRT"},
      {"endless turbulence", testing::endlessTurbulenceSvg(), "the image worker used up its 1 s of CPU time"},
  };
  for (const auto& c : cases) {
    auto image = workers.decode(WorkerFormat::svg, bytesOf(c.svg), 200, kMaxImagePixels);
    ASSERT_FALSE(image) << c.name;
    EXPECT_EQ(image.error().kind, Kind::failed) << c.name;
    EXPECT_THAT(image.error().message, StartsWith(c.why)) << c.name;
    EXPECT_EQ(image.error().message.find('\n'), std::string::npos) << "one log line: " << c.name;
    expectOrdinaryDrawing(workers);
  }
  // Entities that expand into each other (the sniff refuses them before they get here).
  auto bomb = workers.decode(WorkerFormat::svg, bytesOf(testing::entityBombSvg()), 200, kMaxImagePixels);
  EXPECT_FALSE(bomb);
  expectOrdinaryDrawing(workers);
  EXPECT_TRUE(workersAllIdle());
}

TEST(ImageWorkers, ADrawingPastTheAddressSpaceCostsOneWorker) {
  WorkerLimits limits;
  limits.addressSpace = 128ull << 20;
  ImageWorkers workers(RVL_WORKER_PROGRAM, 1, limits);
  // 1.4 MB of elements want some 200 MB of tree.
  auto image = workers.decode(WorkerFormat::svg, bytesOf(testing::manyElementsSvg(200'000)), 200, kMaxImagePixels);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().kind, Kind::failed);
  EXPECT_THAT(image.error().message,
              StartsWith("the image worker died of signal SIGABRT (Aborted): memory allocation of"));
  expectOrdinaryDrawing(workers);
}

TEST(ImageWorkers, DeadlinesStopTheWorkerAndFreeTheCore) {
  WorkerLimits limits;
  limits.wallPerFile = 1s;  // before the CPU limit, whatever the machine's load
  ImageWorkers workers(RVL_WORKER_PROGRAM, 1, limits);
  auto slow = workers.decode(WorkerFormat::svg, bytesOf(testing::endlessTurbulenceSvg()), 200, kMaxImagePixels);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().message, "the image worker took longer than 1 s and was stopped");
  EXPECT_TRUE(workersAllIdle());

  // The caller's deadline, when earlier, stops it the same way.
  ImageWorkers patient(RVL_WORKER_PROGRAM, 1);
  auto cut = patient.decode(WorkerFormat::svg, bytesOf(testing::endlessTurbulenceSvg()), 200, kMaxImagePixels,
                            std::chrono::steady_clock::now() + 300ms);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, Kind::deadline);
  EXPECT_TRUE(workersAllIdle());
  expectOrdinaryDrawing(patient);
}

TEST(ImageWorkers, AMissingProgramFailsEachFileWithItsName) {
  ImageWorkers workers("/nonexistent/rvl-worker", 1);
  auto image = workers.decode(WorkerFormat::svg, bytesOf(testing::ordinarySvg()), 800, kMaxImagePixels);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().message,
            "cannot start the image worker \"/nonexistent/rvl-worker\": No such file or directory");
  EXPECT_FALSE(workers.decode(WorkerFormat::svg, bytesOf(testing::ordinarySvg()), 800, kMaxImagePixels));
}

// What a confined process may still do, as one bit per check in its exit status.
TEST(WorkerSandbox, NoNetworkNoOtherProgramNoProcessNoFileButFonts) {
  const std::string written = ::testing::TempDir() + "rvl-sandbox-probe";
  const bool landlock = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1u) >= 1;
  if (!landlock) std::fprintf(stderr, "no Landlock in this kernel: reading is not confined\n");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!worker::confine()) ::_exit(100);
    int failures = 0;
    if (::socket(AF_INET, SOCK_STREAM, 0) >= 0 || errno != EPERM) failures |= 1;
    if (::open(written.c_str(), O_WRONLY | O_CREAT, 0600) >= 0 || errno != EACCES) failures |= 2;
    if (::open("/usr/share", O_RDONLY | O_DIRECTORY) < 0) failures |= 4;  // where fonts are read
    // Other files only where the kernel has Landlock.
    if (landlock && (::open("/etc/passwd", O_RDONLY) >= 0 || errno != EACCES)) failures |= 128;
    if (::fork() >= 0 || errno != EPERM) failures |= 8;
    char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
    if (::execv("/bin/true", argv) == 0 || errno != EPERM) failures |= 16;
    if (::kill(::getppid(), 0) == 0 || errno != EPERM) failures |= 32;
    bool threadRan = false;
    std::thread([&] { threadRan = true; }).join();
    if (!threadRan) failures |= 64;
    ::_exit(failures);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(std::filesystem::exists(written));
}

}  // namespace
}  // namespace rvl::imaging
