#pragma once
// The operating system's limits that the image worker puts on itself before it reads any file,
// so that a decoder gone wrong can do no more than fail, stop or die.

#include <cstdint>

#include "util/error.h"

namespace rvl::worker {

// Caps the worker's address space at `addressSpace` bytes (an allocation past it fails, and the
// libraries abort on that), writes no core file and no file at all (a written file is a signal).
Status limitResources(std::uint64_t addressSpace);

// From here on the process can open no socket, start no program and no process (threads still
// start), signal or limit no other process, and open files only for reading: with Landlock (Linux
// 5.13 and later) only below /usr, /etc/fonts and the font caches and folders of fontconfig, the
// fonts that text needs. What it tries beyond that fails with "operation not permitted" or
// "permission denied". Cannot be undone.
Status confine();

// Lets the process run for `seconds` more of CPU time; past that the kernel ends it with
// SIGXCPU. Called before each file, as the count runs over the process's whole life.
Status allowCpuSeconds(std::uint64_t seconds);

}  // namespace rvl::worker
