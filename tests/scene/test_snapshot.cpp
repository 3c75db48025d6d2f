#include "lumivane/scene/snapshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "lumivane/scene/context.h"
#include "lumivane/scene/scene_params.h"

namespace lumivane {
namespace {

double mean_of_rows(const Image& image, int first, int count) {
    double sum = 0;
    for (int y = first; y < first + count; ++y)
        for (std::size_t i = image.stride() / 4; i < image.stride() * 3 / 4; ++i)
            sum += image.row(y)[i];
    return sum / (count * image.stride() / 2.0);
}

// A "spectrum" scene runs from its ramp's first colour at the top edge to its last at the bottom,
// or the other way round when flipped: a picture whose top and bottom are known in advance.
TEST(Snapshot, FullHdStillIsUpright) {
    for (const bool flip : {false, true}) {
        std::int64_t seed = 1;
        for (;; ++seed) {
            const SceneParams s = scene_params("spectrum", seed, 16.0 / 9);
            const bool black_first = s.ra[0] + s.ra[1] + s.ra[2] < 0.01;
            if ((s.p[1] > 0.5) == flip && black_first)
                break;
        }
        const Image image = snapshot("spectrum", seed, 1920, 1080);
        ASSERT_EQ(image.width, 1920);
        ASSERT_EQ(image.height, 1080);
        ASSERT_EQ(image.channels, 3);
        const double top = mean_of_rows(image, 0, 40), bottom = mean_of_rows(image, 1040, 40);
        if (flip)
            EXPECT_GT(top, bottom + 60) << "seed " << seed;
        else
            EXPECT_GT(bottom, top + 60) << "seed " << seed;
    }
}

TEST(Snapshot, RepeatsItselfAndEveryLookMovesWithTime) {
    for (const std::string_view family : FAMILIES) {
        const Image still = snapshot(family, 7, 64, 36, 0.0);
        EXPECT_EQ(snapshot(family, 7, 64, 36, 0.0), still) << family;
        EXPECT_NE(snapshot(family, 7, 64, 36, 60.0), still) << family;
    }
}

// Each of these fails inside the render, once the still's context exists (the message names the
// step), and must leave no context current behind it.
TEST(Snapshot, ErrorsReleaseTheContext) {
    GLint largest = 0;
    {
        OffscreenContext probe;
        probe.gl().GetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
        probe.release();
    }
    ASSERT_GT(largest, 64);
    struct Case {
        std::string_view family;
        int w, h;
        std::string_view error;
    };
    const Case cases[] = {
        {"sunset", 64, 36, "unknown look"},
        {"aura", 2 * largest + 2, 36, "scene framebuffer"},  // the half-size scene is too wide
        {"aura", largest + 1, 36, "still's framebuffer"},    // the scene fits, the still not
        {"aura", 36, largest + 1, "still's framebuffer"},
    };
    for (const Case& c : cases) {
        try {
            snapshot(c.family, 1, c.w, c.h);
            ADD_FAILURE() << "no error for " << c.family << " " << c.w << "x" << c.h;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
        EXPECT_FALSE(gl_context_current()) << c.family << " " << c.w << "x" << c.h;
        const Image after = snapshot("aura", 1, 32, 18);
        EXPECT_EQ(after.width, 32);
        EXPECT_FALSE(gl_context_current());
    }
}

TEST(Snapshot, RefusesSizesWithoutPixels) {
    for (const auto& [w, h] : {std::pair{64, 0}, {0, 36}, {-4, 36}})
        EXPECT_THROW(snapshot("aura", 1, w, h), std::runtime_error) << w << "x" << h;
}

// Stills of every look for a person to look at, in the build tree.
TEST(Snapshot, WritesEveryLookForAPersonToSee) {
    const std::filesystem::path folder = std::filesystem::path(LUMIVANE_TEST_OUT) / "looks";
    std::filesystem::create_directories(folder);
    std::vector<Image> pictures;
    for (const std::string_view family : FAMILIES)
        for (int seed = 1; seed <= 3; ++seed) {
            const Image image = snapshot(family, seed, 640, 360, 0.0);
            const auto path = folder / (std::string(family) + "-" + std::to_string(seed) + ".jpg");
            write_jpeg(path, image, 90);
            EXPECT_GT(std::filesystem::file_size(path), 1000u) << path;
            for (const Image& other : pictures)
                EXPECT_NE(image, other) << path;
            pictures.push_back(image);
        }
}

}  // namespace
}  // namespace lumivane
