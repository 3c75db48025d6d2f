// Stills: a scene's full-screen picture rendered offscreen, saved as a JPEG in PICS, recorded in
// the history with its thumbnail; then PICS is pruned to the KEEP stills whose names sort last
// plus the favourites' stills. Only files named as the program names its stills are ever deleted:
// every other file in PICS is the user's. Main thread only. A failure to create PICS, to render,
// to write the JPEG or to record it raises and leaves no file behind (nothing is pruned); the
// prune itself ignores every error.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "lumivane/base/json_text.h"
#include "lumivane/core/app.h"

namespace lumivane {

// The number of stills kept in PICS besides the favourites' stills: those whose names sort last.
inline constexpr int KEEP = 60;

// A still rendered for a wallpaper change that may still fail: written to PICS and recorded in
// the history, but the history is not trimmed nor PICS pruned yet. When the change goes through,
// `keep` does that; a NewStill destroyed without `keep` takes itself back: its record, its
// thumbnail and its file go again, so the history and PICS are as they were before.
class NewStill {
  public:
    // Renders `scene` ({family, seed, moving, t optional}) at w x h into PICS as
    // "<%Y-%m-%d %H%M%S local time> <family> <seed>.jpg" and records it in the store of `app`.
    // A scene whose look is unknown or whose seed is no integer the renderer takes raises before
    // anything is written; a failure on the way leaves no file behind.
    static NewStill render(App& app, const Json& scene, int w, int h);

    NewStill(const NewStill&) = delete;
    NewStill& operator=(const NewStill&) = delete;
    ~NewStill();

    // Trims the history and prunes PICS. The prune spares this still (which state.json now names),
    // the favourites', the one that the desktop shows, `shown` as the system names it (empty when
    // unknown), and those that a history kept aside as unreadable may name. Failures are logged:
    // the change stands.
    void keep(const std::filesystem::path& shown = {}) noexcept;

    const std::filesystem::path path;  // the still
    const std::string id;              // its history record's

  private:
    NewStill(App& app, std::filesystem::path path, std::string id);

    App& app_;
    bool kept_ = false;
};

// The still of `scene` rendered, recorded and kept at once: the still's path and the new id.
std::pair<std::filesystem::path, std::string> render_still(App& app, const Json& scene, int w,
                                                           int h);

// Start-up: deletes what a change stopped by a kill or a power cut left in PICS: temporary files
// of stills, and stills that no record of `store` names but whose names' time stamps are not
// older than the newest still that one does name (a still whose record was never saved). Only
// files named as the program names its stills are touched; older stills are left alone, and so
// are the desktop's, `shown` (empty when unknown), and those that a history kept aside may name.
// With no still in the history, nothing but temporary files goes.
void remove_stray_stills(const Store& store, const std::filesystem::path& shown = {});

}  // namespace lumivane
