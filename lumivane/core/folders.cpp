/*
 * Finds the program's folders from environment lookups and creates the data folder once, at start.
 * find_folders only computes paths and can be handed any lookup. set_up_folders applies it to the
 * process environment, creates the data folder, and only then stores the result in
 * detail::folders, so DATA and the others stay empty until that succeeds.
 */
#include "lumivane/core/folders.h"

#include <stdexcept>
#include <system_error>

#include "lumivane/base/os.h"
#include "lumivane/version.h"

namespace lumivane {

namespace detail {
Folders folders;
}  // namespace detail

detail::Folders find_folders(const EnvLookup& lookup) {
    std::filesystem::path home;
    if (const auto profile = lookup("USERPROFILE")) {
        home = path_from_utf8(*profile);
    } else if (const auto homepath = lookup("HOMEPATH")) {
        home = path_from_utf8(lookup("HOMEDRIVE").value_or("") + *homepath);
    } else {
        throw std::runtime_error("cannot find the home folder: USERPROFILE and HOMEPATH are unset");
    }
    const auto local = lookup("LOCALAPPDATA");
    detail::Folders out;
    out.data = (local ? path_from_utf8(*local) : home) / APP;
    out.pics = home / "Pictures" / APP;
    out.state = out.data / "state.json";
    out.config = out.data / "config.json";
    out.open_flag = out.data / "open.flag";
    return out;
}

void set_up_folders() {
    detail::Folders found = find_folders(env);
    std::error_code ec;
    std::filesystem::create_directories(found.data, ec);
    // is_directory also catches a file already standing at that path.
    if (ec || !std::filesystem::is_directory(found.data))
        throw std::runtime_error("cannot create the data folder " + utf8(found.data) + ": " +
                                 (ec ? ec.message() : "a file of that name is in the way"));
    detail::folders = std::move(found);
}

}  // namespace lumivane
