// The wallpaper history: one record per rendered wallpaper, newest first, in history.json of the
// data folder, each with a JPEG thumbnail of at most 640 x 640 in its folder "thumbs". Every
// addition keeps all favourites and the KEEP_HISTORY newest other records, deleting the
// thumbnails of those it drops. One lock guards the list and the file; callers only ever get
// copies. A missing file reads as an empty history; so does one that is unreadable or not a JSON
// array, which is first kept aside as "history.json.unreadable" (see keep_unreadable), so that
// the next save cannot overwrite it, and nothing that it names is tidied away. A failure to write
// a thumbnail or the file raises to the caller and leaves the list and the file as they were.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumivane/base/image.h"
#include "lumivane/base/json_text.h"

namespace lumivane {

// Records that are not favourites which survive a trim.
inline constexpr int KEEP_HISTORY = 200;

class Store {
  public:
    // Creates the thumbnail folder when it is missing (raising when it cannot) and loads the file.
    explicit Store(const std::filesystem::path& data);

    const std::filesystem::path path;    // history.json
    const std::filesystem::path thumbs;  // the thumbnails, named by record id and ".jpg"

    // A wallpaper just rendered, made ready to be recorded: its record and the JPEG bytes of its
    // thumbnail. Writes nothing and takes no lock, so it can be made beside other work. `scene`
    // needs a string `family` and an integer `seed`, else this raises; a missing `t` is recorded
    // as 0.0, and `moving` as its truth value (false when missing).
    struct Entry {
        Json record;
        std::string thumbnail_jpeg;
    };
    static Entry entry(const Json& scene, const Image& image, const std::string& full_path);

    // Records a wallpaper: writes its thumbnail, puts the record {id, family, seed, t, moving,
    // created, favorite, path} first, saves and trims. Returns the id.
    std::string add(Entry entry) {
        std::string id = record(std::move(entry));
        trim();
        return id;
    }
    std::string add(const Json& scene, const Image& image, const std::string& full_path) {
        return add(entry(scene, image, full_path));
    }

    // `add` in steps, for a wallpaper change that may still fail after the record: `record`
    // writes the thumbnail (through a temporary file), puts the record first and saves; once the
    // change has gone through, `trim` drops what is beyond the limit; if it failed, `take_back`
    // removes the record and its thumbnail again, and the history is as it was. Both leave the
    // favourite marks set meanwhile alone.
    std::string record(Entry entry);
    void take_back(std::string_view id);
    // Drops the records beyond the limit and saves; their thumbnails are deleted afterwards, and
    // one that cannot be is left for remove_stray_thumbnails.
    void trim();

    // Start-up: deletes the thumbnails that no record names and the temporary files of the
    // thumbnail folder and of history.json, which a stopped change can leave behind. Does nothing
    // to the thumbnails while a history that could not be read is there (in its place or kept
    // aside), so that the file, put right by hand or restored, finds them still.
    void remove_stray_thumbnails() const;

    // Whether a history that could not be read holds the ASCII text `ascii` (a still's file name)
    // anywhere in its bytes, as UTF-8 or as UTF-16 of either byte order: what it may name is
    // never pruned.
    bool named_by_unreadable(std::string_view ascii) const;

    // The first record with this id; none when there is none.
    std::optional<Json> get(std::string_view wid) const;

    // The newest record; none when the history is empty.
    std::optional<Json> latest() const;

    // Sets `favorite` on every record with this id and saves, also when none matched.
    void favorite(std::string_view wid, bool on);

    // Every record, or only the favourites, newest first, as a JSON array.
    Json list(bool favorites_only = false) const;

  private:
    void _save(Json list);  // with `lock` held; makes `list` the history once it is written

    mutable std::mutex lock;
    Json items;                           // a JSON array, newest first
    std::vector<std::string> unreadable;  // the bytes of each history that could not be read
};

}  // namespace lumivane
