#include "lumivane/core/stills.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cwchar>

#include "tests/desktop/import_patch.h"
#endif

#include "folders.h"
#include "lumivane/core/json_files.h"

namespace lumivane {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::test_name;
using testing::use_fresh_folders;
using testing::write_file;

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(utf8(entry.path().filename()));
    return names;
}

TEST(RenderStill, SavesTheStillAndRecordsIt) {
    use_fresh_folders(test_name());
    App app;
    const Json scene = {{"family", "aura"}, {"seed", 42}, {"moving", true}, {"started", 1.0}};
    const auto [path, id] = render_still(app, scene, 64, 36);

    EXPECT_EQ(path.parent_path(), PICS);
    EXPECT_TRUE(std::regex_match(utf8(path.filename()),
                                 std::regex(R"(\d{4}-\d\d-\d\d \d{6} aura 42\.jpg)")));
    int w = 0, h = 0, n = 0;
    ASSERT_TRUE(stbi_info(utf8(path).c_str(), &w, &h, &n));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 36);

    const Json record = *app.store.latest();
    EXPECT_EQ(record["id"], id);
    EXPECT_EQ(record["path"], utf8(path));
    EXPECT_EQ(record["t"], 0.0);
    EXPECT_TRUE(fs::exists(app.thumbs / (id + ".jpg")));
}

// The user's folders may have any name: settings, still, thumbnail and history all reach them.
TEST(RenderStill, WorksInFoldersWithNamesBeyondAscii) {
    const std::string name = test_name() + " Zo\xC3\xAB \xE5\x90\x8D \xF0\x9F\x8C\x99";
    const fs::path root = use_fresh_folders(name);
    EXPECT_EQ(DATA, root / "local" / "Lumivane");
    EXPECT_EQ(PICS, root / "home" / "Pictures" / "Lumivane");
    EXPECT_NE(utf8(DATA).find(name), std::string::npos);

    save(CONFIG, {{"hours", 3}});
    App app;
    EXPECT_EQ((*app.cfg())["hours"], 3);
    const auto [path, id] =
        render_still(app, {{"family", "chrome"}, {"seed", 8}, {"moving", true}}, 32, 18);
    EXPECT_EQ(path.parent_path(), PICS);
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_TRUE(fs::is_regular_file(DATA / "thumbs" / (id + ".jpg")));

    const Json record = *Store(DATA).get(id);  // as the next start reads it
    EXPECT_EQ(path_from_utf8(record["path"].get<std::string>()), path);
    EXPECT_NE(testing::read_file(DATA / "history.json").find("Zo\\u00eb \\u540d \\ud83c\\udf19"),
              std::string::npos);
}

// A scene saved without `moving` (an older or edited state file) is a still scene for the saved-
// scene check, the still, the history and the state alike.
TEST(RenderStill, ASavedSceneWithoutMovingIsAStillScene) {
    use_fresh_folders(test_name());
    save(STATE,
         {{"scene", {{"family", "void"}, {"seed", 3}, {"started", 1.0}}}, {"current_id", nullptr}});
    App app;
    ASSERT_FALSE(app.scene()->is_null());
    const auto [path, id] = render_still(app, *app.scene(), 32, 18);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(app.store.latest()->at("moving"), false);
    EXPECT_EQ(app.state()["moving"], false);
}

TEST(RenderStill, PrunesToTheNewestStillsAndTheFavourites) {
    use_fresh_folders(test_name());
    fs::create_directories(PICS);
    // 99 older stills; the 10 oldest are favourites' stills.
    std::vector<std::string> old;
    Json history = Json::array();
    for (int i = 0; i < 99; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "2020-01-01 0000%02d void %d.jpg", i, i + 1);
        old.push_back(name);
        write_file(PICS / name, "jpeg");
        if (i < 10) {
            char id[13];
            std::snprintf(id, sizeof id, "%012x", i);
            history.push_back({{"id", id},
                               {"family", "void"},
                               {"seed", i + 1},
                               {"t", 0.0},
                               {"moving", false},
                               {"created", 1.0},
                               {"favorite", true},
                               {"path", utf8(PICS / name)}});
        }
    }
    write_file(DATA / "history.json", line_text(history));
    write_file(PICS / "1 first.JPG", "sorts first, whoever made it");
    write_file(PICS / "zeta.jpg", "sorts after every time stamp");
    write_file(PICS / "notes.txt", "not a still");
    fs::create_directories(PICS / "2019 folder.jpg");  // a folder, never deleted

    App app;
    const auto [path, id] =
        render_still(app, {{"family", "blocks"}, {"seed", 5}, {"moving", false}}, 32, 18);

    // 103 ".jpg" entries: the last 60 by name are zeta, the new still and the 58 newest old ones.
    std::set<std::string> expected = {"zeta.jpg", utf8(path.filename()), "notes.txt",
                                      "2019 folder.jpg"};
    for (int i = 0; i < 10; ++i)
        expected.insert(old[i]);
    for (int i = 99 - 58; i < 99; ++i)
        expected.insert(old[i]);
    EXPECT_EQ(names_in(PICS), expected);

    // Unmarking a favourite makes its still go at the next prune; a folder of 60 stays as it is.
    app.store.favorite(history[0]["id"].get<std::string>(), false);
    render_still(app, {{"family", "blocks"}, {"seed", 6}, {"moving", false}}, 32, 18);
    // In: the new still. Out: the unmarked favourite's still and the oldest ordinary one.
    EXPECT_FALSE(fs::exists(PICS / old[0]));
    EXPECT_TRUE(fs::exists(PICS / old[1]));
    EXPECT_FALSE(fs::exists(PICS / old[41]));
    EXPECT_EQ(names_in(PICS).size(), expected.size() - 1);
}

#ifdef _WIN32
// NTFS takes any UTF-16 name, also one with an unpaired surrogate, but Wine's file system cannot
// hold one. So the file is made with U+E000 in the surrogate's place, and the folder listing of
// this test executable shows U+E000 as the surrogate, as Windows would list the real file.
constexpr wchar_t STAND_IN = 0xE000;
constexpr wchar_t SURROGATE = 0xD800;
testing::ImportPatch* first_patch = nullptr;
testing::ImportPatch* next_patch = nullptr;

void show_surrogate(_wfinddata64_t* data) {
    std::replace(data->name, data->name + wcslen(data->name), STAND_IN, SURROGATE);
}
intptr_t __cdecl list_first(const wchar_t* pattern, _wfinddata64_t* data) {
    const intptr_t found = first_patch->original<decltype(&_wfindfirst64)>()(pattern, data);
    if (found != -1)
        show_surrogate(data);
    return found;
}
int __cdecl list_next(intptr_t handle, _wfinddata64_t* data) {
    const int result = next_patch->original<decltype(&_wfindnext64)>()(handle, data);
    if (result == 0)
        show_surrogate(data);
    return result;
}

// A still whose name ends in an unpaired surrogate.
fs::path odd_file(const std::string& stem) {
    const fs::path file = PICS / (fs::path(stem).native() + STAND_IN + L".jpg");
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(handle, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(handle);
    return file;
}
#else
// A still whose name holds a byte that is not UTF-8.
fs::path odd_file(const std::string& stem) {
    const fs::path file = PICS / (stem + "\xFF.jpg");
    write_file(file, "jpeg");
    return file;
}
#endif

// A name that is no valid Unicode takes its place in the name order like any other, and the
// rest of the prune goes on.
TEST(RenderStill, NamesThatAreNoUnicodeTakePartInThePrune) {
    use_fresh_folders(test_name());
    fs::create_directories(PICS);
    std::vector<fs::path> old;
    for (int i = 0; i < 60; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "2020-01-01 0000%02d void %d.jpg", i, i + 1);
        old.push_back(PICS / name);
        write_file(old.back(), "jpeg");
    }
    const fs::path oldest = odd_file("2000-01-01 000000 void 1 ");
    const fs::path newest = odd_file("zz ");
#ifdef _WIN32
    testing::ImportPatch first("msvcrt.dll", "_wfindfirst64", reinterpret_cast<void*>(list_first));
    testing::ImportPatch next("msvcrt.dll", "_wfindnext64", reinterpret_cast<void*>(list_next));
    first_patch = &first;
    next_patch = &next;
#endif

    App app;
    EXPECT_NO_THROW(
        render_still(app, {{"family", "aura"}, {"seed", 5}, {"moving", false}}, 32, 18));
    // 63 stills: the odd one that sorts first and the two oldest ordinary ones are deleted, the
    // odd one that sorts last counts among the newest 60.
    EXPECT_FALSE(fs::exists(old[0]));
    EXPECT_FALSE(fs::exists(old[1]));
    EXPECT_TRUE(fs::exists(old[2]));
    EXPECT_TRUE(fs::exists(newest));
#ifndef _WIN32
    EXPECT_FALSE(fs::exists(oldest));  // Windows would delete it too; Wine cannot name it
#endif
}

TEST(RenderStill, FailuresRaiseBeforeAnythingIsRecorded) {
    use_fresh_folders(test_name());
    App app;
    // An unknown look, and seeds that the history would record as one scene while the renderer
    // drew another: nothing is written for any of them.
    const Json seeds[] = {1, 4.5, 9223372036854775808u, "1", nullptr};
    for (const Json& seed : seeds) {
        const char* family = seed == 1 ? "nebula" : "aura";
        EXPECT_ANY_THROW(
            render_still(app, {{"family", family}, {"seed", seed}, {"moving", false}}, 32, 18))
            << seed;
        EXPECT_EQ(app.store.list(), Json::array());
        EXPECT_TRUE(fs::is_empty(PICS));
        EXPECT_TRUE(fs::is_empty(app.thumbs));
    }

    // The history cannot be saved: the still and its thumbnail go again.
    fs::create_directory(DATA / "history.tmp");
    EXPECT_ANY_THROW(
        render_still(app, {{"family", "aura"}, {"seed", 1}, {"moving", false}}, 32, 18));
    EXPECT_TRUE(fs::is_empty(PICS));
    EXPECT_TRUE(fs::is_empty(app.thumbs));
    fs::remove(DATA / "history.tmp");

    fs::remove_all(PICS);
    write_file(PICS, "a file where the folder should be");
    EXPECT_ANY_THROW(
        render_still(app, {{"family", "aura"}, {"seed", 1}, {"moving", false}}, 32, 18));
    EXPECT_EQ(app.store.list(), Json::array());
}

// A wallpaper change that fails after its still was made (the wallpaper or the state file
// refused) takes the still back: the history and the Pictures folder are as they were, and
// nothing is pruned. One that goes through prunes.
TEST(RenderStill, ANewStillThatIsNotKeptLeavesNothingBehind) {
    use_fresh_folders(test_name());
    fs::create_directories(PICS);
    for (int i = 0; i < KEEP; ++i)
        write_file(PICS / ("2020-01-01 0000" + std::to_string(10 + i) + " void 1.jpg"), "jpeg");
    App app;
    const std::set<std::string> stills = names_in(PICS);
    {
        const NewStill still =
            NewStill::render(app, {{"family", "aura"}, {"seed", 2}, {"moving", false}}, 32, 18);
        EXPECT_TRUE(fs::exists(still.path));
        EXPECT_EQ(app.store.latest()->at("id"), still.id);
    }
    EXPECT_EQ(names_in(PICS), stills);
    EXPECT_TRUE(fs::is_empty(app.thumbs));
    EXPECT_EQ(app.store.list(), Json::array());
    EXPECT_EQ(read_file(DATA / "history.json"), "[]");

    NewStill still =
        NewStill::render(app, {{"family", "aura"}, {"seed", 3}, {"moving", false}}, 32, 18);
    EXPECT_EQ(names_in(PICS).size(), stills.size() + 1) << "pruned before the change went through";
    still.keep();
    EXPECT_EQ(names_in(PICS).size(), stills.size());
    EXPECT_TRUE(fs::exists(still.path));
}

// A kill in the middle of a change can leave a still's temporary file, or a still whose record
// was never saved: the newest one in the folder, or one made in the same second as the newest
// recorded one, whose name may sort before it. Both go at the next start; older stills that no
// record names stay, whoever made them.
TEST(RenderStill, StillsLeftByAStoppedChangeGoAtStartUp) {
    use_fresh_folders(test_name());
    App app;
    const auto [path, id] =
        render_still(app, {{"family", "aura"}, {"seed", 42}, {"moving", false}}, 32, 18);
    const std::string recorded = utf8(path.filename());
    const std::string same_second = recorded.substr(0, recorded.find(" aura ")) + " aura 1.jpg";
    const std::string others[] = {"2024-01-02 030405 aura 42.tmp",
                                  "2024-01-02 030405 void 7.jpg",
                                  "9999-01-02 030405 void -7.tmp",
                                  "9999-01-02 030405 void 7.jpg",
                                  same_second,
                                  "notes.tmp",
                                  "zeta.jpg",
                                  "9999-01-02.jpg"};
    for (const std::string& name : others)
        write_file(PICS / name, "x");
    remove_stray_stills(app.store);
    EXPECT_EQ(names_in(PICS), (std::set<std::string>{recorded, "2024-01-02 030405 void 7.jpg",
                                                     "notes.tmp", "zeta.jpg", "9999-01-02.jpg"}));

    // With no still in the history, only temporary files go.
    use_fresh_folders(test_name());
    fs::create_directories(PICS);
    App empty;
    write_file(PICS / "9999-01-02 030405 void 7.jpg", "x");
    write_file(PICS / "9999-01-02 030405 void 7.tmp", "x");
    remove_stray_stills(empty.store);
    EXPECT_EQ(names_in(PICS), (std::set<std::string>{"9999-01-02 030405 void 7.jpg"}));
}

}  // namespace
}  // namespace lumivane
