// The wall clock that every stored or compared time of the program uses.
#pragma once

#include <chrono>

namespace lumivane {

// The wall-clock time in seconds since the epoch, with its fraction.
inline double epoch_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace lumivane
