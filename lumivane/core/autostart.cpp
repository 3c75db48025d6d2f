/*
 * Reports the program as always installed and quotes its executable's path.
 */
#include "lumivane/core/autostart.h"

#include "lumivane/base/os.h"

namespace lumivane {

bool installed() {
    return true;
}

std::string exe_command() {
    return '"' + utf8(own_exe()) + '"';
}

}  // namespace lumivane
