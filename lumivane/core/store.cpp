#include "lumivane/core/store.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "lumivane/base/clock.h"
#include "lumivane/base/json_value.h"
#include "lumivane/base/os.h"
#include "lumivane/core/json_files.h"

namespace lumivane {
namespace {

// Records are read defensively: an edited file may hold anything in the list.
bool has_id(const Json& record, std::string_view wid) {
    const Json& id = member(record, "id");
    return id.is_string() && id.get_ref<const std::string&>() == wid;
}

bool is_favorite(const Json& record) {
    return truth(member(record, "favorite"));
}

// Thumbnails exist only for the ids that `add` makes: 12 lower-case hexadecimal digits. Any other
// id came from an edited file and must not steer a deletion to another file.
bool is_own_id(const std::string& id) {
    return id.size() == 12 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string new_id() {
    std::array<std::byte, 6> bytes;
    random_bytes(bytes);
    static constexpr char hex[] = "0123456789abcdef";
    std::string id;
    for (const std::byte b : bytes) {
        id += hex[std::to_integer<int>(b) >> 4];
        id += hex[std::to_integer<int>(b) & 15];
    }
    return id;
}

// The record of a wallpaper just rendered, but for its `created` time; raises for a scene without
// a string `family` and an integer `seed`, or with a `t` that is no number. A missing `moving`
// counts as false, as for every reader of a scene.
Json record_of(const Json& scene, const std::string& id, const std::string& full_path) {
    const Json& family = member(scene, "family");
    const Json& seed = member(scene, "seed");
    const Json t = member(scene, "t", 0.0);
    if (!family.is_string() || !seed.is_number_integer() || !t.is_number())
        throw std::runtime_error("cannot record the scene " + line_text(scene) +
                                 ": it needs a look name, an integer seed and a number t");
    return {{"id", id},
            {"family", family},
            {"seed", seed},
            {"t", t},
            {"moving", truth(member(scene, "moving"))},
            {"created", nullptr},
            {"favorite", false},
            {"path", full_path}};
}

// The history in `file`, and false when the file was refused but is still in its place: it could
// not be kept aside (see read_stored).
std::pair<Json, bool> read_history(const std::filesystem::path& file) {
    if (std::optional<Json> list = read_stored(file, Json::value_t::array))
        return {std::move(*list), true};
    std::error_code ec;
    return {Json::array(), !std::filesystem::exists(file, ec) && !ec};
}

// The bytes of every history kept aside as unreadable in `data`, however many refusals left them;
// one that cannot be read counts with no bytes.
std::vector<std::string> unreadable_histories(const std::filesystem::path& data,
                                              const std::filesystem::path& history) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(data, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        if (is_unreadable_name(it->path().filename(), history))
            found.push_back(read_file(it->path()).value_or(""));
    return found;
}

// `ascii` as it lies in UTF-16 text of either byte order, as Windows editors save "Unicode": each
// character with a zero byte before it (the one before the first comes from the character before
// it in little-endian text).
std::string as_in_utf16(std::string_view ascii) {
    std::string text;
    for (const char c : ascii)
        text += {'\0', c};
    return text;
}

std::filesystem::path thumbnail_of(const std::filesystem::path& thumbs, std::string_view id) {
    return thumbs / (std::string(id) + ".jpg");
}

// Deleting a thumbnail is tidying up: one that cannot be deleted now goes at the next start.
void delete_thumbnail(const std::filesystem::path& thumbs, std::string_view id) {
    std::error_code ec;
    std::filesystem::remove(thumbnail_of(thumbs, id), ec);
}

}  // namespace

Store::Store(const std::filesystem::path& data)
    : path(data / "history.json"), thumbs(data / "thumbs") {
    bool read = false;
    std::tie(items, read) = read_history(path);
    unreadable = unreadable_histories(data, path);
    if (!read)  // refused, and still in its place
        unreadable.push_back(read_file(path).value_or(""));
    std::filesystem::create_directories(thumbs);
}

Store::Entry Store::entry(const Json& scene, const Image& image, const std::string& full_path) {
    // The record first, so that a scene that cannot be recorded costs no thumbnail.
    Json record = record_of(scene, new_id(), full_path);
    return {std::move(record), encode_jpeg(thumbnail(image), THUMB_QUALITY)};
}

std::string Store::record(Entry entry) {
    const std::string id = entry.record["id"];
    // Not flushed to the disk: a thumbnail is not worth the wait, and a crash of the program
    // leaves the old file or the new one, whole.
    write_file_atomically(thumbnail_of(thumbs, id), entry.thumbnail_jpeg, Flush::none);
    try {
        const std::lock_guard hold(lock);
        entry.record["created"] = epoch_seconds();
        Json list = items;
        list.insert(list.begin(), std::move(entry.record));
        _save(std::move(list));
    } catch (...) {
        delete_thumbnail(thumbs, id);
        throw;
    }
    return id;
}

void Store::take_back(std::string_view id) {
    {
        const std::lock_guard hold(lock);
        Json list = Json::array();
        for (const Json& record : items)
            if (!has_id(record, id))
                list.push_back(record);
        _save(std::move(list));
    }
    if (is_own_id(std::string(id)))
        delete_thumbnail(thumbs, id);
}

void Store::trim() {
    std::vector<std::string> dropped;
    {
        const std::lock_guard hold(lock);
        Json kept = Json::array();
        int others = 0;
        for (const Json& record : items) {
            if (is_favorite(record) || others++ < KEEP_HISTORY) {
                kept.push_back(record);
                continue;
            }
            if (const Json& wid = member(record, "id");
                wid.is_string() && is_own_id(wid.get_ref<const std::string&>()))
                dropped.push_back(wid.get<std::string>());
        }
        if (kept.size() == items.size())
            return;
        _save(std::move(kept));
    }
    // After the save: a thumbnail is never gone while a record still names it.
    for (const std::string& id : dropped)
        delete_thumbnail(thumbs, id);
}

void Store::remove_stray_thumbnails() const {
    // A history that could not be read may name any thumbnail: none is a stray while one is there.
    const bool every_history_read = unreadable.empty();
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(path).replace_extension(".tmp"), ec);
    std::set<std::string, std::less<>> named;
    {
        const std::lock_guard hold(lock);
        for (const Json& record : items)
            if (const Json& id = member(record, "id"); id.is_string())
                named.insert(id.get<std::string>());
    }
    // Names compared in the system's own form, which holds any name the folder may hold.
    static const auto tmp = std::filesystem::path(".tmp").native();
    static const auto jpg = std::filesystem::path(".jpg").native();
    for (auto it = std::filesystem::directory_iterator(thumbs, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const auto name = it->path().filename().native();
        const auto id = name.substr(0, 12);
        const bool stray = name.ends_with(tmp) ||
                           (every_history_read && name.size() == 16 && name.ends_with(jpg) &&
                            is_own_id(std::string(id.begin(), id.end())) &&
                            !named.contains(std::string(id.begin(), id.end())));
        if (stray)
            std::filesystem::remove(it->path(), ec);
        ec.clear();
    }
}

bool Store::named_by_unreadable(std::string_view ascii) const {
    const std::string utf16 = as_in_utf16(ascii);
    return std::ranges::any_of(unreadable, [&](const std::string& bytes) {
        return bytes.find(ascii) != std::string::npos || bytes.find(utf16) != std::string::npos;
    });
}

std::optional<Json> Store::get(std::string_view wid) const {
    const std::lock_guard hold(lock);
    for (const Json& record : items)
        if (has_id(record, wid))
            return record;
    return std::nullopt;
}

std::optional<Json> Store::latest() const {
    const std::lock_guard hold(lock);
    if (items.empty())
        return std::nullopt;
    return items.front();
}

void Store::favorite(std::string_view wid, bool on) {
    const std::lock_guard hold(lock);
    Json list = items;
    for (Json& record : list)
        if (has_id(record, wid))
            record["favorite"] = on;
    _save(std::move(list));
}

Json Store::list(bool favorites_only) const {
    const std::lock_guard hold(lock);
    if (!favorites_only)
        return items;
    Json out = Json::array();
    for (const Json& record : items)
        if (is_favorite(record))
            out.push_back(record);
    return out;
}

void Store::_save(Json list) {
    write_file_atomically(path, line_text(list));
    items = std::move(list);
}

}  // namespace lumivane
