/*
 * Counts the process's threads by walking a system-wide Toolhelp thread snapshot and gives its
 * working set from the process memory counters; descriptors need no raising here.
 */
#include <windows.h>
// These need the types of windows.h.
#include <psapi.h>
#include <tlhelp32.h>

#include "tests/support/process_use.h"

namespace lumivane::testing {

int thread_count() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;
    const DWORD self = GetCurrentProcessId();
    int n = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    // The snapshot holds every process's threads, so only those owned by this process ID are
    // counted.
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == self)
            ++n;
    }
    CloseHandle(snapshot);
    return n;
}

std::size_t held_bytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return counters.WorkingSetSize;
}

void raise_descriptor_limit() {}

}  // namespace lumivane::testing
