#include "lumivane/core/json_files.h"

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "lumivane/base/json_value.h"
#include "lumivane/base/os.h"

namespace lumivane {

Json load(const std::filesystem::path& path, Json fallback) {
    std::optional<std::string> bytes = read_file(path);
    if (!bytes)
        return fallback;
    std::string_view text = *bytes;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    std::optional<Json> value = parse_json(text);
    return value ? std::move(*value) : fallback;
}

void save(const std::filesystem::path& path, const Json& obj) {
    write_file_atomically(path, file_text(obj));
}

void remove_temporary_file(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(path).replace_extension(".tmp"), ec);
}

}  // namespace lumivane
