// Linked into test programs that draw SVG: they are not beside rvl-worker as rvl is, so the image
// workers are pointed at the one this build made (unless the environment names another).
#include <cstdlib>

namespace {

const bool kWorkerNamed = (::setenv("RVL_WORKER", RVL_WORKER_PROGRAM, 0), true);

}  // namespace
