// One process of a kind per user session, for the Windows build's units: the first to claim a
// name holds it until it ends.
#pragma once

namespace lumivane {

// Claims the named mutex `name` for the rest of the process: true when this process is the first
// to hold it, false when another process already does (also one running with other rights, whose
// mutex this process may not open). Raises SystemError when the system refuses otherwise.
bool first_instance(const wchar_t* name);

}  // namespace lumivane
