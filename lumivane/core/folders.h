// The program's folders and the paths of its files in them, taken from the environment once, at
// start, as Windows names the user's folders. set_up_folders raises when the home folder cannot be
// found or the data folder cannot be made.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace lumivane {

namespace detail {
struct Folders {
    std::filesystem::path data, pics, state, config, open_flag;
};
extern Folders folders;
}  // namespace detail

// Fixed by set_up_folders before any other thread starts; only read afterwards.
inline const std::filesystem::path& DATA = detail::folders.data;            // per-user data folder
inline const std::filesystem::path& PICS = detail::folders.pics;            // the full-size stills
inline const std::filesystem::path& STATE = detail::folders.state;          // state.json
inline const std::filesystem::path& CONFIG = detail::folders.config;        // config.json
inline const std::filesystem::path& OPEN_FLAG = detail::folders.open_flag;  // open.flag

// The data folder (APP in LOCALAPPDATA, else in the home folder) and the Pictures folder (APP in
// "Pictures" of the home folder). The home folder is USERPROFILE, else HOMEDRIVE followed by
// HOMEPATH; without either it cannot be found and this raises.
using EnvLookup = std::function<std::optional<std::string>(const char*)>;
detail::Folders find_folders(const EnvLookup& lookup);

// Fixes DATA, PICS and the file paths from the process's environment and creates DATA with its
// missing parents.
void set_up_folders();

}  // namespace lumivane
