/*
 * Tests saved_state_from, which splits a parsed state file into a scene and a current id. The
 * scene is kept only when its fields pass their checks and is otherwise null, while current_id is
 * copied as given.
 */
#include "lumivane/core/saved_state.h"

#include <gtest/gtest.h>

namespace lumivane {
namespace {

TEST(SavedState, TakesOnlyAScene) {
    const Json scene = {
        {"family", "aura"}, {"seed", 42}, {"moving", true}, {"t", 1.5}, {"started", 1700000000.25}};
    SavedState state = saved_state_from({{"scene", scene}, {"current_id", "0123456789ab"}});
    EXPECT_EQ(state.scene, scene);
    EXPECT_EQ(state.current_id, "0123456789ab");

    Json without_t = scene;
    without_t.erase("t");
    // t may be absent; the scene is still kept without it.
    EXPECT_EQ(saved_state_from({{"scene", without_t}}).scene, without_t);

    const auto with = [&](const char* key, Json value) {
        Json changed = scene;
        changed[key] = std::move(value);
        return changed;
    };
    // Each entry breaks one rule: a scene that is not an object, an unknown or null family, a seed
    // that is text or fractional, a started that is null or text, or a t that is text.
    const Json no_scene[] = {
        Json(nullptr),           Json::array(),      Json(5),           with("family", "nebula"),
        with("family", nullptr), with("seed", "42"), with("seed", 4.2), with("started", nullptr),
        with("started", "soon"), with("t", "late"),
    };
    for (const Json& bad : no_scene) {
        state = saved_state_from({{"scene", bad}, {"current_id", 7}});
        EXPECT_TRUE(state.scene.is_null()) << bad.dump();
        // The id survives a refused scene unchecked, so 7 comes back as 7.
        EXPECT_EQ(state.current_id, 7);
    }
    // A file that is not an object, or holds nulls, gives null for both fields.
    for (const Json& file : {Json::array(), Json("x"), Json(nullptr),
                             Json{{"scene", nullptr}, {"current_id", nullptr}}}) {
        state = saved_state_from(file);
        EXPECT_TRUE(state.scene.is_null());
        EXPECT_TRUE(state.current_id.is_null());
    }
}

}  // namespace
}  // namespace lumivane
