// The history the HTTP benchmarks serve: one wallpaper of a full screen and thirty more, as a user
// has after a while, and a current scene, so that the state's text stays the same from answer to
// answer. For the native benchmark and the Windows one alike.
#pragma once

#include <cstdint>
#include <string>

#include "lumivane/base/image.h"
#include "lumivane/core/app.h"

namespace lumivane {

// Fills `app`'s history; gives the id of the full-screen wallpaper, whose thumbnail is asked for.
inline std::string seed_history(App& app) {
    Image picture(1920, 1080);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            std::uint8_t* p = picture.row(y) + x * 3;
            p[0] = static_cast<std::uint8_t>(x * 255 / picture.width);
            p[1] = static_cast<std::uint8_t>(y * 255 / picture.height);
            p[2] = static_cast<std::uint8_t>((x + y) % 256);
        }
    }
    const std::string id =
        app.store.add({{"family", "aura"}, {"seed", 7}, {"moving", false}}, picture, "x.jpg");
    for (int i = 0; i < 30; ++i)
        app.store.add({{"family", "void"}, {"seed", i + 1}, {"moving", true}}, Image(64, 36),
                      "y.jpg");
    app.set_current_id(id);
    app.set_scene({{"family", "aura"}, {"seed", 7}, {"moving", false}, {"started", 1e9}});
    return id;
}

}  // namespace lumivane
