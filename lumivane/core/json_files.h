// The program's own JSON files (settings, state and history): read with a fallback, written whole.
// `load` never raises for a file it cannot read or parse; `save` raises when it cannot write or
// replace the file, which then keeps its old content whole. A file that is there but that its
// reader refuses is never left where the next save would overwrite it: `read_stored` moves it
// aside first, under a name that says so.
#pragma once

#include <filesystem>
#include <optional>

#include "lumivane/base/json_text.h"

namespace lumivane {

// The JSON value stored in `path`; `fallback` when the file cannot be read, is not UTF-8, is not
// JSON or is nested deeper than MAX_JSON_DEPTH. A UTF-8 byte-order mark, which Windows editors
// write, is skipped.
Json load(const std::filesystem::path& path, Json fallback);

// The JSON value stored in `path` when it is of the kind `kind` (read as `load` reads it); none
// when the file is missing or refused. A refused file (unreadable, no JSON, of another kind) is
// first kept by keep_unreadable, so that the save that follows cannot overwrite its bytes.
std::optional<Json> read_stored(const std::filesystem::path& path, Json::value_t kind);

// Moves the file `path` aside to the first free name of "<name>.unreadable", "<name>
// (2).unreadable",
// "<name> (3).unreadable", ... in its folder and logs where it went: an earlier one is never
// overwritten. A missing file, or a folder in its place, is left alone; a file that cannot be moved
// stays, and that is logged.
void keep_unreadable(const std::filesystem::path& path);

// Whether `name` is one that keep_unreadable gives a file named `original`.
bool is_unreadable_name(const std::filesystem::path& name, const std::filesystem::path& original);

// Replaces `path` whole with the settings-file text of `obj`, through the ".tmp" sibling.
void save(const std::filesystem::path& path, const Json& obj);

// Deletes the ".tmp" sibling of `path` that a save stopped by a kill or a power cut left behind;
// a missing one, or one that cannot be deleted, is no error.
void remove_temporary_file(const std::filesystem::path& path);

}  // namespace lumivane
