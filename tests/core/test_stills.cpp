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

// `n` stills of the look "void", seeds 1 to n, made one a second from the start of `day`, in
// PICS: their paths, oldest first.
std::vector<fs::path> write_stills(const char* day, int n) {
    fs::create_directories(PICS);
    std::vector<fs::path> stills;
    for (int i = 0; i < n; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s 0000%02d void %d.jpg", day, i, i + 1);
        stills.push_back(PICS / name);
        write_file(stills.back(), "jpeg");
    }
    return stills;
}

// The history record of `stills`[i] of write_stills.
Json record_of(const std::vector<fs::path>& stills, int i, bool favorite) {
    char id[13];
    std::snprintf(id, sizeof id, "%012x", i);
    return {
        {"id", id},        {"family", "void"}, {"seed", i + 1},        {"t", 0.0},
        {"moving", false}, {"created", 1.0},   {"favorite", favorite}, {"path", utf8(stills[i])}};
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
    // 99 older stills; the 10 oldest are favourites' stills.
    const std::vector<fs::path> old = write_stills("2020-01-01", 99);
    Json history = Json::array();
    for (int i = 0; i < 10; ++i)
        history.push_back(record_of(old, i, true));
    write_file(DATA / "history.json", line_text(history));
    fs::create_directories(PICS / "2019-01-01 000000 void 1.jpg");  // a folder, never deleted

    App app;
    const auto [path, id] =
        render_still(app, {{"family", "blocks"}, {"seed", 5}, {"moving", false}}, 32, 18);

    // 100 stills: the last 60 by name are the new still and the 59 newest old ones.
    std::set<std::string> expected = {utf8(path.filename()), "2019-01-01 000000 void 1.jpg"};
    for (int i = 0; i < 10; ++i)
        expected.insert(utf8(old[i].filename()));
    for (int i = 99 - 59; i < 99; ++i)
        expected.insert(utf8(old[i].filename()));
    EXPECT_EQ(names_in(PICS), expected);

    // Unmarking a favourite makes its still go at the next prune; a folder of 60 stays as it is.
    app.store.favorite(history[0]["id"].get<std::string>(), false);
    render_still(app, {{"family", "blocks"}, {"seed", 6}, {"moving", false}}, 32, 18);
    // In: the new still. Out: the unmarked favourite's still and the oldest ordinary one.
    EXPECT_FALSE(fs::exists(old[0]));
    EXPECT_TRUE(fs::exists(old[1]));
    EXPECT_FALSE(fs::exists(old[40]));
    EXPECT_EQ(names_in(PICS).size(), expected.size() - 1);
}

// KEEP stills named as the program names them, made in 2020 and recorded, for the tests of what
// the prune and the tidy at start-up leave.
std::vector<fs::path> recorded_old_stills() {
    const std::vector<fs::path> old = write_stills("2020-01-01", KEEP);
    Json history = Json::array();
    for (int i = KEEP - 1; i >= 0; --i)
        history.push_back(record_of(old, i, false));
    write_file(DATA / "history.json", line_text(history));
    return old;
}

// The tidy at start-up, then a change's prune, with files of the user's beside the program's: only
// files whose whole name is one the program makes ever go, and the user's take no place among the
// KEEP newest stills.
TEST(RenderStill, OnlyTheProgramsOwnStillsAreTidiedOrPruned) {
    use_fresh_folders(test_name());
    const std::vector<fs::path> old = recorded_old_stills();
    const struct {
        const char* name;
        bool stays;
    } files[] = {
        {"IMG_0001.jpg", true},
        {"1 sorts first.JPG", true},
        {"2026-12-17 184926 spectrum 104079008 - Copy.jpg", true},
        {"2031-01-01 000000 beach.jpg", true},
        {"2031-01-01 000000 notes.tmp", true},
        {"2031-01-01 000000 aura 5 (2).jpg", true},
        {"2031-01-01 000000 nebula 5.jpg", true},
        {"2031-01-01 000000 aura 05.jpg", true},
        {"2031-01-01 000000 aura 5.jpeg", true},
        {"2031-01-01 000000 aura 5.jpg", false},    // unrecorded and newer: a stopped change's
        {"2031-01-01 000000 void -7.tmp", false},   // a stopped change's temporary file
        {"2000-01-01 000000 chrome 1.jpg", false},  // the oldest still
    };
    for (const auto& file : files)
        write_file(PICS / file.name, "x");

    App app;
    remove_stray_stills(app.store);
    const auto [path, id] =
        render_still(app, {{"family", "aura"}, {"seed", 2}, {"moving", false}}, 32, 18);
    for (const auto& file : files)
        EXPECT_EQ(fs::exists(PICS / file.name), file.stays) << file.name;
    // Out of 62 stills: the one of 2000 and the oldest of 2020.
    EXPECT_FALSE(fs::exists(old[0]));
    EXPECT_TRUE(fs::exists(old[1]));
    EXPECT_TRUE(fs::exists(path));
}

// A still stays whatever its place in the name order while the desktop shows it, while it is the
// still of the change just made (its name sorts first once the clock was set back), or while a
// history that could not be read names it, in UTF-8 or in UTF-16.
TEST(RenderStill, StillsThatTheDesktopOrAHistoryNamesAreSpared) {
    use_fresh_folders(test_name());
    // Made before the clock was set back.
    const std::vector<fs::path> later = write_stills("9999-01-01", KEEP + 4);
    const std::string named = utf8(later[1]);
    write_file(DATA / "history.json", "[{\"path\": \"" + named + "\"}");  // one byte short
    std::string utf16 = "\xFF\xFE";
    for (const char c : "[{\"path\": \"" + utf8(later[2].filename()) + "\"}]")
        utf16 += {c, '\0'};
    write_file(DATA / "history.json (2).unreadable", utf16);

    App app;
    NewStill still = NewStill::render(app, {{"family", "aura"}, {"seed", 2}}, 32, 18);
    still.keep(later[0]);
    // Out of 65 stills the 5 that sort first: all but the last of them are spared.
    EXPECT_TRUE(fs::exists(still.path));
    EXPECT_TRUE(fs::exists(later[0]));
    EXPECT_TRUE(fs::exists(later[1]));
    EXPECT_TRUE(fs::exists(later[2]));
    EXPECT_FALSE(fs::exists(later[3]));
    EXPECT_TRUE(fs::exists(later[4]));

    // The tidy at start-up leaves the desktop's still although no record names it and it is newer
    // than every recorded one.
    remove_stray_stills(app.store, later[4]);
    EXPECT_TRUE(fs::exists(later[4]));
    remove_stray_stills(app.store);
    EXPECT_FALSE(fs::exists(later[4]));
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

// A name that is no valid Unicode is the user's, as every name the program does not make, and
// stays; the rest of the prune goes on.
TEST(RenderStill, NamesThatAreNoUnicodeStayAndThePruneGoesOn) {
    use_fresh_folders(test_name());
    const std::vector<fs::path> old = write_stills("2020-01-01", KEEP);
    const fs::path first = odd_file("2000-01-01 000000 void 1 ");
    const fs::path last = odd_file("zz ");
#ifdef _WIN32
    testing::ImportPatch first_found("msvcrt.dll", "_wfindfirst64",
                                     reinterpret_cast<void*>(list_first));
    testing::ImportPatch next_found("msvcrt.dll", "_wfindnext64",
                                    reinterpret_cast<void*>(list_next));
    first_patch = &first_found;
    next_patch = &next_found;
#endif

    App app;
    EXPECT_NO_THROW(
        render_still(app, {{"family", "aura"}, {"seed", 5}, {"moving", false}}, 32, 18));
    // 61 stills: the oldest goes.
    EXPECT_FALSE(fs::exists(old[0]));
    EXPECT_TRUE(fs::exists(old[1]));
    EXPECT_TRUE(fs::exists(first));
    EXPECT_TRUE(fs::exists(last));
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
