// The program's own JSON files (settings and state): read with a fallback, written whole. `load`
// never raises for a file it cannot read or parse; `save` raises when it cannot write or replace
// the file, which then keeps its old content whole.
#pragma once

#include <filesystem>

#include "lumivane/base/json_text.h"

namespace lumivane {

// The JSON value stored in `path`; `fallback` when the file cannot be read, is not UTF-8, is not
// JSON or is nested deeper than MAX_JSON_DEPTH. A UTF-8 byte-order mark is skipped.
Json load(const std::filesystem::path& path, Json fallback);

// Replaces `path` whole with the settings-file text of `obj`, through the ".tmp" sibling.
void save(const std::filesystem::path& path, const Json& obj);

// Deletes the ".tmp" sibling of `path` that a save stopped by a kill or a power cut left behind;
// a missing one, or one that cannot be deleted, is no error.
void remove_temporary_file(const std::filesystem::path& path);

}  // namespace lumivane
