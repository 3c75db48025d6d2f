/*
 * Holds the platform-independent file and process helpers. read_file reads a file whole.
 * write_file and write_file_atomically hand the writing to the per-platform detail functions; the
 * latter writes a ".tmp" sibling and then moves it over the target. command_line quotes arguments
 * the way the Microsoft C runtime splits them.
 */
#include <fstream>
#include <ios>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "lumivane/base/os.h"

namespace lumivane {

std::optional<std::string> read_file(const std::filesystem::path& path) {
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in.is_open())
            return std::nullopt;
        // In chunks, not a character at a time: the server reads a thumbnail for every request.
        std::string text;
        char chunk[16384];
        // A short last chunk makes read fail, but gcount still holds its bytes. For example, a
        // file of 20000 bytes is read as 16384 bytes and then 3616.
        while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
            text.append(chunk, static_cast<std::size_t>(in.gcount()));
        // The check is on bad, not fail, because fail is also set at the end of the file.
        if (in.bad())
            return std::nullopt;
        return text;
    } catch (const std::ios_base::failure&) {  // libstdc++'s answer to reading a folder
        return std::nullopt;
    }
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    detail::write_new_file(path, bytes, Flush::none);
}

void write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                           Flush flush) {
    // For example, "state.json" gives "state.tmp".
    const std::filesystem::path tmp = std::filesystem::path(target).replace_extension(".tmp");
    detail::write_new_file(tmp, bytes, flush);
    try {
        detail::move_over(tmp, target);
    } catch (...) {
        std::error_code ec;
        std::filesystem::remove(tmp, ec);
        throw;
    }
}

std::string command_line(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& arg : args) {
        if (!line.empty())
            line += ' ';
        const bool quote = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
        if (quote)
            line += '"';
        std::size_t backslashes = 0;  // the run just written
        for (const char c : arg) {
            if (c == '"')
                line.append(backslashes + 1, '\\');  // the run doubled, then the quote's own
            line += c;
            backslashes = c == '\\' ? backslashes + 1 : 0;
        }
        if (quote) {
            line.append(backslashes, '\\');
            line += '"';
        }
    }
    return line;
}

}  // namespace lumivane
