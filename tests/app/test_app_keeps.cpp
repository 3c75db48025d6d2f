// The real Lumivane.exe under Wine keeps what the user keeps: files of their own in the stills
// folder, the still on the desktop, and a history it cannot read, with that history's thumbnails
// and stills.
#include <gtest/gtest.h>

#include "app_process.h"
#include "lumivane/base/win32_text.h"

namespace lumivane::testing {
namespace {

// The still the desktop shows is there.
void expect_wallpaper_exists() {
    const std::wstring shown = wallpaper();
    EXPECT_FALSE(shown.empty());
    EXPECT_TRUE(fs::is_regular_file(shown)) << narrow(shown);
}

// The app has carried out the command that `answer` answered, and every one before it.
void wait_carried_out(const Page& page, const Json& answer) {
    ASSERT_TRUE(
        eventually([&] { return get(page, "/api/state")["carried_out"] == answer["queued"]; }));
}

// With 60 pictures of the user's in the stills folder, whose names sort after the stills', and
// files whose names only begin like a still's: every change keeps its still (the wallpaper), and
// the user's files stay through the changes and the tidy of the next start. Program files left by
// a stopped change go at that start.
TEST(AppKeeps, TheUsersFilesAndTheWallpapersStill) {
    AppFolder app("UsersFiles");
    write_defaults(app, {{"mode", "still"}});
    fs::create_directories(app.pics());
    std::vector<fs::path> users;
    for (int i = 1; i <= 60; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
        users.push_back(app.pics() / name);
    }
    for (const char* name :
         {"2026-12-17 184926 spectrum 104079008 - Copy.jpg", "2031-01-01 000000 beach.jpg",
          "2031-01-01 000000 notes.tmp", "1 sorts first.JPG"})
        users.push_back(app.pics() / name);
    for (const fs::path& file : users)
        write_file(file, "the user's");

    {
        const Process process = app.start();
        ASSERT_TRUE(app.wait_for_log(" new ")) << app.log();
        const Page page = open_page(app);
        expect_wallpaper_exists();
        post(page, "next");
        wait_carried_out(page, post(page, "next"));
        ASSERT_EQ(new_lines(app.log()).size(), 3u) << app.log();
        expect_wallpaper_exists();
        app.end_processes();
    }
    EXPECT_EQ(files_in(app.pics()).size(), users.size() + 3);

    const fs::path left[] = {app.pics() / "2031-01-01 000000 aura 5.jpg",
                             app.pics() / "2031-01-01 000000 aura 5.tmp"};
    for (const fs::path& file : left)
        write_file(file, "a stopped change's");
    const Process process = app.start();
    open_page(app);  // the window opens once the start-up is done
    for (const fs::path& file : users)
        EXPECT_TRUE(fs::exists(file)) << file;
    for (const fs::path& file : left)
        EXPECT_FALSE(fs::exists(file)) << file;
    expect_wallpaper_exists();
}

// A history one byte short is kept aside, bytes and all, and logged; what it names stays: its
// thumbnails, also at the start after, and its stills. The saved scene is recorded again, and the
// prune and the next start's tidy go through stills made later (the clock was set back) but for
// the one the desktop shows, which no record names.
TEST(AppKeeps, AnUnreadableHistoryWithItsThumbnailsAndStills) {
    AppFolder app("UnreadableHistory");
    write_defaults(app, {{"mode", "still"}});
    {
        const Process process = app.start();
        ASSERT_TRUE(app.wait_for_log(" new ")) << app.log();
        const Page page = open_page(app);
        wait_carried_out(page, post(page, "next"));
        app.end_processes();
    }
    const std::vector<fs::path> thumbs = files_in(app.data() / "thumbs");
    const std::vector<fs::path> stills = files_in(app.pics());
    ASSERT_EQ(thumbs.size(), 2u);
    ASSERT_EQ(stills.size(), 2u);
    const std::string history = read_file(app.data() / "history.json");
    const std::string cut = history.substr(0, history.size() - 1);
    write_file(app.data() / "history.json", cut);

    std::vector<fs::path> later;
    for (int i = 0; i < 62; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "9999-01-01 0000%02d void %d.jpg", i, i + 1);
        later.push_back(app.pics() / name);
        write_file(later.back(), "jpeg");
    }
    const std::wstring shown = later[0].wstring();
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"Wallpaper", REG_SZ,
                              shown.c_str(), static_cast<DWORD>((shown.size() + 1) * 2)),
              ERROR_SUCCESS);

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "the start that finds the history cut" : "the start after");
        const Process process = app.start();
        open_page(app);
        EXPECT_EQ(read_file(app.data() / "history.json.unreadable"), cut);
        EXPECT_EQ(count(app.log(),
                        " cannot read history.json: kept it as "
                        "history.json.unreadable\r\n"),
                  1u)
            << app.log();
        for (const fs::path& file : thumbs)
            EXPECT_TRUE(fs::exists(file)) << file;
        for (const fs::path& file : stills)
            EXPECT_TRUE(fs::exists(file)) << file;
        EXPECT_TRUE(fs::exists(later[0]));
        if (start == 0) {
            // Of 65 stills the prune went through the 5 that sort first: the 2 that the history
            // names, the new one, the desktop's and one more.
            EXPECT_EQ(json_file(app.data() / "history.json").size(), 1u);
            EXPECT_FALSE(fs::exists(later[1]));
            EXPECT_TRUE(fs::exists(later[2]));
        }
        app.end_processes();
    }
}

}  // namespace
}  // namespace lumivane::testing
