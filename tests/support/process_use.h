// Test support: what the test process itself holds of the system, to see that a server stays
// within bounds while clients press it. Each platform file defines these (/proc natively, the
// Toolhelp snapshot and the process memory counters on Windows).
#pragma once

#include <cstddef>

namespace lumivane::testing {

// The threads the process runs now.
int thread_count();

// The bytes of memory the process holds now: its resident set (its working set on Windows), or,
// under a sanitizer, whose quarantine keeps freed memory resident, the bytes its allocator has
// handed out and not had back.
std::size_t held_bytes();

// Lets the process open as many descriptors as the system's hard limit allows (sockets are
// descriptors natively; Windows has no such limit).
void raise_descriptor_limit();

}  // namespace lumivane::testing
