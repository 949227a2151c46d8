#pragma once
// How many processors this process may run on: those its affinity mask allows (a container or
// taskset can narrow them), else the machine's logical processors; at least 1. Pools that size
// themselves by the cores (image workers, encode slots) ask here, so that they agree.

namespace rvl {

int usableCpuCount();

}  // namespace rvl
