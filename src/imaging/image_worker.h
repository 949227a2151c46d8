#pragma once
// Files from outside turned into pixels by worker processes (the rvl-worker program), so that a
// decoder that aborts, spins or eats memory costs one image and one worker, never the proxy.
// Workers start on demand, at most `most` at once, and are reused; each lives under the OS limits
// of WorkerLimits and has no network, starts no program and writes no file. A worker that dies,
// answers nonsense or misses its deadline is killed and reaped, and the next file gets a new one.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "imaging/worker_protocol.h"

namespace rvl::imaging {

struct WorkerLimits {
  // Memory a worker may map. An ordinary drawing needs some tens of megabytes; the largest the
  // proxy asks for (50 megapixels) about 600 MB with a filter. Past it the allocation fails and
  // the worker aborts.
  std::uint64_t addressSpace = 1ull << 30;
  // CPU time per file: ordinary drawings take milliseconds, the slowest real ones a second.
  std::chrono::seconds cpuPerFile{5};
  // Wall-clock time per file, for a worker that waits instead of computing, or a machine so busy
  // that its CPU time lags: then the worker is killed.
  std::chrono::milliseconds wallPerFile{10'000};
};

struct WorkerFailure {
  enum class Kind {
    refused,   // the decoder's own answer: the file is not one it can use
    failed,    // the worker died, answered nonsense, took too long or could not be started
    deadline,  // the caller's deadline passed first (the worker was stopped)
  };
  Kind kind = Kind::failed;
  std::string message;  // one line, e.g. "the image worker died of signal SIGABRT (Aborted): ..."
};

using Clock = std::chrono::steady_clock;

class ImageWorkers {
 public:
  // `program` is the worker's path; `most` >= 1.
  ImageWorkers(std::string program, std::size_t most, WorkerLimits limits = {});
  // Ends the idle workers. No call of decode may be running.
  ~ImageWorkers();
  ImageWorkers(const ImageWorkers&) = delete;
  ImageWorkers& operator=(const ImageWorkers&) = delete;

  // Has a worker turn `file` into pixels, at most `maxPixels` of them (SVG drawn to fit a
  // `maxSize` square). Waits for a free worker until `deadline` (else a minute), and for the
  // answer until the earlier of `deadline` and the per-file wall-clock limit.
  std::expected<Image, WorkerFailure> decode(WorkerFormat format, Bytes file, std::int64_t maxSize,
                                             std::uint64_t maxPixels,
                                             std::optional<Clock::time_point> deadline = std::nullopt);

  // The workers of the process: as many as the machine has cores, the program that the
  // environment variable RVL_WORKER names, else "rvl-worker" beside the running executable, else
  // "../libexec/rvl/rvl-worker" from its folder (where make install puts it).
  static ImageWorkers& shared();

  struct Process;  // one running worker (image_worker_posix.cpp)

 private:
  std::expected<std::unique_ptr<Process>, WorkerFailure> acquire(Clock::time_point until);
  void release(std::unique_ptr<Process> worker, bool reusable);

  const std::string program_;
  const std::size_t most_;
  const WorkerLimits limits_;
  std::mutex mu_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<Process>> idle_;
  std::size_t live_ = 0;  // idle and busy
};

}  // namespace rvl::imaging
