// Stills: a scene's full-screen picture rendered offscreen, saved as a JPEG in PICS, recorded in
// the history with its thumbnail; then PICS is pruned to the KEEP stills whose names sort last
// plus the favourites' stills. Main thread only. A failure to create PICS, to render, to write the
// JPEG or to record it raises (and nothing is pruned); the prune itself ignores every error.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "lumivane/base/json_text.h"
#include "lumivane/core/app.h"

namespace lumivane {

// The number of stills kept in PICS besides the favourites' stills: those whose names sort last.
inline constexpr int KEEP = 60;

// Renders `scene` ({family, seed, moving, t optional}) at w x h into PICS as
// "<%Y-%m-%d %H%M%S local time> <family> <seed>.jpg" and records it in the store of `app`.
// Returns the still's path and the new history id. A scene whose look is unknown or whose seed is
// no integer the renderer takes raises before anything is written.
std::pair<std::filesystem::path, std::string> render_still(App& app, const Json& scene, int w,
                                                           int h);

}  // namespace lumivane
