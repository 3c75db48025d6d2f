#include "lumivane/core/json_files.h"

#include <string>
#include <string_view>
#include <system_error>

#include "lumivane/base/json_value.h"
#include "lumivane/base/log.h"
#include "lumivane/base/os.h"

namespace lumivane {
namespace {

std::optional<Json> read_json(const std::filesystem::path& path) {
    const std::optional<std::string> bytes = read_file(path);
    if (!bytes)
        return std::nullopt;
    std::string_view text = *bytes;
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    return parse_json(text);
}

// The name a refused file is kept under: the first of "<name>.unreadable", "<name> (2).unreadable",
// ... that nothing in its folder has.
std::filesystem::path free_unreadable_name(const std::filesystem::path& path) {
    for (int n = 1;; ++n) {
        std::filesystem::path name = path.filename();
        if (n > 1)
            name += " (" + std::to_string(n) + ")";
        name += ".unreadable";
        const std::filesystem::path aside = path.parent_path() / name;
        if (!std::filesystem::exists(std::filesystem::symlink_status(aside)))
            return aside;
    }
}

}  // namespace

Json load(const std::filesystem::path& path, Json fallback) {
    std::optional<Json> value = read_json(path);
    return value ? std::move(*value) : fallback;
}

std::optional<Json> read_stored(const std::filesystem::path& path, Json::value_t kind) {
    std::optional<Json> value = read_json(path);
    if (value && value->type() == kind)
        return value;
    keep_unreadable(path);
    return std::nullopt;
}

void keep_unreadable(const std::filesystem::path& path) {
    // A folder in the file's place is no file of ours to keep: the save that follows fails on it.
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found ||
        std::filesystem::is_directory(status))
        return;
    const std::string name = utf8(path.filename());
    try {
        // One app runs at a time, so the free name stays free until the move.
        const std::filesystem::path aside = free_unreadable_name(path);
        std::filesystem::rename(path, aside);
        log.info("cannot read " + name + ": kept it as " + utf8(aside.filename()));
    } catch (...) {
        log.error("cannot read " + name + " nor keep it aside");
    }
}

bool is_unreadable_name(const std::filesystem::path& name, const std::filesystem::path& original) {
    static const auto ending = std::filesystem::path(".unreadable").native();
    const auto& text = name.native();
    return text.starts_with(original.filename().native()) && text.ends_with(ending);
}

void save(const std::filesystem::path& path, const Json& obj) {
    write_file_atomically(path, file_text(obj));
}

void remove_temporary_file(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(path).replace_extension(".tmp"), ec);
}

}  // namespace lumivane
