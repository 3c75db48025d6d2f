/*
 * Checks how find_folders picks the data and pictures folders from Windows-style environment
 * variables, read through a supplied lookup so the real environment is untouched. It also checks
 * that set_up_folders creates the data folder under a fresh per-test root, or raises when a file
 * blocks it.
 */
#include "lumivane/core/folders.h"

#include <gtest/gtest.h>

#include <map>

#include "folders.h"

namespace lumivane {
namespace {

namespace fs = std::filesystem;
using testing::test_name;
using testing::use_fresh_folders;
using testing::write_file;

// Data comes from LOCALAPPDATA, then USERPROFILE, then HOMEDRIVE plus HOMEPATH. Pictures come from
// USERPROFILE before HOMEPATH. A set but empty LOCALAPPDATA yields the relative "Lumivane".
TEST(Folders, ComeFromTheEnvironmentAsWindowsNamesThem) {
    using Env = std::map<std::string, std::string>;
    const struct {
        Env env;
        fs::path data, pics;
    } cases[] = {
        {{{"LOCALAPPDATA", "L"}, {"USERPROFILE", "U"}}, "L/Lumivane", "U/Pictures/Lumivane"},
        {{{"USERPROFILE", "U"}}, "U/Lumivane", "U/Pictures/Lumivane"},
        {{{"HOMEDRIVE", "C:"}, {"HOMEPATH", "/home"}},
         "C:/home/Lumivane",
         "C:/home/Pictures/Lumivane"},
        {{{"HOMEPATH", "/home"}, {"LOCALAPPDATA", "L"}}, "L/Lumivane", "/home/Pictures/Lumivane"},
        {{{"LOCALAPPDATA", ""}, {"USERPROFILE", "U"}}, "Lumivane", "U/Pictures/Lumivane"},
        {{{"LOCALAPPDATA", "L"}, {"USERPROFILE", "U"}, {"HOMEPATH", "H"}},
         "L/Lumivane",
         "U/Pictures/Lumivane"},
    };
    for (const auto& c : cases) {
        const auto found = find_folders([&](const char* name) -> std::optional<std::string> {
            const auto it = c.env.find(name);
            return it == c.env.end() ? std::nullopt : std::optional(it->second);
        });
        // Both sides are normalized with native separators, so results must already be in that
        // form.
        EXPECT_EQ(found.data, c.data.lexically_normal().make_preferred());
        EXPECT_EQ(found.pics, c.pics.lexically_normal().make_preferred());
    }
    const auto nothing = [](const char* name) -> std::optional<std::string> {
        return std::string(name) == "LOCALAPPDATA" ? std::optional<std::string>("L") : std::nullopt;
    };
    // With no home variable there is no pictures folder, and that raises even though a data folder
    // was found.
    EXPECT_THROW(find_folders(nothing), std::runtime_error);
}

TEST(Folders, SetUpCreatesTheDataFolderOrRaises) {
    const fs::path root = use_fresh_folders(test_name());
    EXPECT_TRUE(fs::is_directory(root / "local" / "Lumivane"));
    EXPECT_EQ(DATA, root / "local" / "Lumivane");
    EXPECT_EQ(CONFIG, DATA / "config.json");
    EXPECT_EQ(STATE, DATA / "state.json");
    EXPECT_EQ(OPEN_FLAG, DATA / "open.flag");
    EXPECT_EQ(PICS, root / "home" / "Pictures" / "Lumivane");
    // Only the data folder is created; PICS is named but left absent.
    EXPECT_FALSE(fs::exists(PICS));

    write_file(root / "blocker", "a file where a folder should be");
    // With LOCALAPPDATA pointing at a regular file the data folder cannot be made, so set-up
    // raises runtime_error.
    testing::set_env("LOCALAPPDATA", root / "blocker");
    EXPECT_THROW(set_up_folders(), std::runtime_error);
}

}  // namespace
}  // namespace lumivane
