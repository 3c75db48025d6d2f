// Test support: a file's bytes read and written whole, for tests that look at what the program
// wrote or prepare what it reads. A file that cannot be read reads as "".
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/wait.h"

namespace lumivane::testing {

inline std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// A file that another process writes, read once `whole` accepts what it holds: a read that finds
// the file caught half-written, or missing (under Wine a file that a process replaces with
// MoveFileExW is gone for a moment), is tried again until `limit` has passed, and the last read
// is given then.
template <class Whole>
std::string read_whole(const std::filesystem::path& file, Whole whole,
                       std::chrono::milliseconds limit = PATIENCE) {
    std::string text;
    eventually([&] { return whole(text = read_file(file)); }, limit);
    return text;
}

// Whether `text` of a file that grows by whole lines ends where a line does; a file not yet made
// holds no lines, and is whole.
inline bool whole_lines(const std::string& text) {
    return text.empty() || text.ends_with('\n');
}

}  // namespace lumivane::testing
