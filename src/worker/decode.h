#pragma once
// The worker's one job: a file of a given kind in, pixels or the decoder's error out.

#include "imaging/image.h"
#include "imaging/worker_protocol.h"

namespace rvl::worker {

// Decodes or rasterises `file` as `request` says, within its pixel limit.
Result<imaging::Image> decodeFile(const imaging::WorkerRequest& request, imaging::Bytes file);

}  // namespace rvl::worker
