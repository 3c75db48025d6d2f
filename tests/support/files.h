// Test support: a file's bytes read and written whole, for tests that look at what the program
// wrote or prepare what it reads. A file that cannot be read reads as "".
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace lumivane::testing
