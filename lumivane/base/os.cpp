#include <fstream>
#include <ios>
#include <iterator>

#include "lumivane/base/os.h"

namespace lumivane {

std::optional<std::string> read_file(const std::filesystem::path& path) {
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in.is_open())
            return std::nullopt;
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad())
            return std::nullopt;
        return text;
    } catch (const std::ios_base::failure&) {  // libstdc++'s answer to reading a folder
        return std::nullopt;
    }
}

}  // namespace lumivane
