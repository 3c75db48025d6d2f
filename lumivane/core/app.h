// The application state: the history store and its thumbnail folder, the settings, the scene on
// the desktop with its history id, the newer version on offer with how the last update check
// went, and the number of the last command the main loop has carried out. The main loop writes
// it; the HTTP threads read it through `state`, `history` and `command` while it does. Each value
// is replaced whole under a short lock of its own (a setting by copy, change, replace), so a
// reader always sees an old or a new value, never a torn one; an answer is no snapshot across the
// values, but every value in it is at least as new as the command number it gives. Creation
// raises only when the thumbnail folder cannot be made.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lumivane/base/json_text.h"
#include "lumivane/core/store.h"
#include "lumivane/core/update_check.h"

namespace lumivane {

namespace detail {

// One value that one thread replaces while others read it.
class Shared {
  public:
    explicit Shared(Json value) : value_(std::make_shared<const Json>(std::move(value))) {}
    std::shared_ptr<const Json> get() const {
        const std::lock_guard hold(lock_);
        return value_;
    }
    void set(Json value) {
        auto next = std::make_shared<const Json>(std::move(value));
        const std::lock_guard hold(lock_);
        value_ = std::move(next);
    }

  private:
    mutable std::mutex lock_;
    std::shared_ptr<const Json> value_;
};

}  // namespace detail

// The text form of an id in a command body: a string unchanged, a number in decimal; none (it
// matches no record) for any other kind.
std::optional<std::string> id_text(const Json& id);

class App {
  public:
    // Reads history.json, config.json and state.json of DATA once each; writes nothing, but keeps
    // aside each of them that it refuses (see read_stored).
    // "check_update" asks the site at `version_address`.
    explicit App(std::string version_address = VERSION_ADDRESS);

    Store store;
    const std::filesystem::path thumbs;

    // The settings; set_cfg changes one key, keeping its place, or replaces them all.
    std::shared_ptr<const Json> cfg() const { return cfg_.get(); }
    void set_cfg(const std::string& key, Json value);
    void set_cfg(Json cfg) { cfg_.set(std::move(cfg)); }

    // The scene on the desktop; null when none.
    std::shared_ptr<const Json> scene() const { return scene_.get(); }
    void set_scene(Json scene) { scene_.set(std::move(scene)); }

    // The history id of the current scene's still; null when none.
    Json current_id() const { return *current_id_.get(); }
    void set_current_id(Json id) { current_id_.set(std::move(id)); }

    // The newer version on offer; null when none.
    Json update() const { return check_.get()->at("update"); }

    // How the last update check that ended went: "newer", "none" or "failed" (see check_outcome);
    // null before the first.
    Json last_check() const { return check_.get()->at("last_check"); }

    // The main loop has carried out the command of this number (Command::number), and everything
    // it changed for it is in place. Main thread only.
    void carried_out(std::uint64_t number) {
        carried_out_.store(number, std::memory_order_release);
    }

    // The object behind /api/state: family, family_label, moving, current_id, current_fav,
    // next_at, hours, mode, pause_covered, autostart, version, update, styles, then last_check
    // and carried_out (the number of the last command carried out, 0 before the first), read
    // before everything else.
    Json state() const;

    // The history, or its favourites, newest first, each record with its look's `label` added.
    Json history(bool fav) const;

    // A command posted by the page (or the update thread): "check_update" and "favorite" are
    // handled here, "next", "apply", "settings", "open_folder" and "get_update" are queued for the
    // main loop and answered with their number as `queued`, any other name is refused with error
    // "unknown". A body that is not an object counts as an empty one. A "favorite" that cannot
    // save the history is logged "favorite failed" and answered `ok` false with the failure's
    // text as `error`. Raises only when the site's answer to "check_update" is malformed (see
    // latest_version).
    Json command(std::string_view name, const Json& body);

  private:
    detail::Shared cfg_;
    detail::Shared scene_;
    detail::Shared current_id_;
    detail::Shared check_;  // {update, last_check}, replaced together by each check
    std::atomic<std::uint64_t> carried_out_{0};
    const std::string version_address_;
};

}  // namespace lumivane
