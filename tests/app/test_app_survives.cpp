// The real Lumivane.exe under Wine against what the system refuses: folders that cannot be
// written, full disks, no OpenGL, a kill in the middle of a change, a shell that stops answering,
// settings that would stall it. The program keeps going (or, in start-up, ends without waiting),
// and leaves no torn or orphaned file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "../desktop/shell_windows.h"
#include "app_process.h"
#include "lumivane/base/clock.h"
#include "lumivane/base/win32_text.h"

namespace lumivane::testing {
namespace {

// What a failed change leaves as it was.
struct Kept {
    std::string history, state;
    std::wstring wallpaper;
    std::set<fs::path> stills, thumbs;
};

std::set<fs::path> set_of(const std::vector<fs::path>& files) {
    return {files.begin(), files.end()};
}

Kept kept(const AppFolder& app) {
    return {json_text(app.data() / "history.json"), json_text(app.data() / "state.json"),
            wallpaper(), set_of(files_in(app.pics())), set_of(files_in(app.data() / "thumbs"))};
}

void expect_as_before(const Kept& before, const AppFolder& app) {
    const Kept now = kept(app);
    EXPECT_EQ(now.history, before.history);
    EXPECT_EQ(now.state, before.state);
    EXPECT_EQ(now.wallpaper, before.wallpaper);
    EXPECT_EQ(now.stills, before.stills);
    EXPECT_EQ(now.thumbs, before.thumbs);
}

bool same_path(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// Files that agree: no temporary file of ours, every thumbnail and every still named by a
// history record, and state.json naming the record whose still the desktop shows.
void expect_files_agree(const AppFolder& app) {
    const Json history = json_file(app.data() / "history.json");
    std::set<std::wstring> ids, stills;
    for (const Json& record : history) {
        ids.insert(wide(record["id"].get<std::string>() + ".jpg"));
        stills.insert(fs::path(wide(record["path"].get<std::string>())).filename());
    }
    for (const fs::path& folder : {app.data(), app.data() / "thumbs", app.pics()})
        for (const fs::path& file : files_in(folder))
            EXPECT_NE(file.extension(), ".tmp") << file;
    for (const fs::path& file : files_in(app.data() / "thumbs"))
        EXPECT_TRUE(ids.contains(file.filename())) << "a thumbnail of no record: " << file;
    for (const fs::path& file : files_in(app.pics()))
        EXPECT_TRUE(stills.contains(file.filename())) << "a still of no record: " << file;
    const Json state = json_file(app.data() / "state.json");
    const auto current = std::find_if(history.begin(), history.end(), [&](const Json& record) {
        return record["id"] == state["current_id"];
    });
    ASSERT_NE(current, history.end()) << state;
    EXPECT_TRUE(same_path(wide((*current)["path"].get<std::string>()), wallpaper()))
        << state << " while the desktop shows " << narrow(wallpaper());
}

// The app in `app` has handled every command posted before this: a command is taken once the
// ones before it are done, and "open_folder" leaves a line in the file-manager stand-in's record.
void wait_until_done(const AppFolder& app, const Page& page) {
    const std::size_t before = app.recorded().size();
    post(page, "open_folder");
    ASSERT_TRUE(eventually([&] { return app.recorded().size() > before; })) << app.log();
}

// A command refused on the way, then possible again: the change is logged with its cause and
// undone, the app answers meanwhile, and the next "next" goes through.
TEST(AppSurvives, ARefusedChangeIsLoggedAndUndoneAndTheAppGoesOn) {
    const struct {
        const char* what;
        std::function<void(const AppFolder&)> refuse, allow;
        const char* cause;
    } cases[] = {
        {"Pictures replaced by a file",
         [](const AppFolder& app) {
             fs::rename(app.pics(), app.pics().parent_path() / "moved");
             write_file(app.pics(), "a file where the stills go");
         },
         [](const AppFolder& app) {
             fs::remove(app.pics());
             fs::rename(app.pics().parent_path() / "moved", app.pics());
         },
         "cannot create directories"},
        {"state.json cannot be written",
         [](const AppFolder& app) { fs::create_directories(app.data() / "state.tmp" / "held"); },
         [](const AppFolder& app) { fs::remove_all(app.data() / "state.tmp"); }, "state.tmp"},
        {"history.json cannot be written",
         [](const AppFolder& app) { fs::create_directories(app.data() / "history.tmp" / "held"); },
         [](const AppFolder& app) { fs::remove_all(app.data() / "history.tmp"); }, "history.tmp"},
    };
    AppFolder app("Refused");
    write_defaults(app, {{"mode", "still"}});
    const Process process = app.start();
    ASSERT_TRUE(app.wait_for_log(" new ")) << app.log();
    const Page page = open_page(app);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Kept before = kept(app);
        const Json state_before = get(page, "/api/state");
        const std::size_t failures = count(app.log(), " command next failed\r\n");
        c.refuse(app);
        post(page, "next");
        ASSERT_TRUE(eventually([&] {
            return count(app.log(), " command next failed\r\n") > failures;
        })) << app.log();
        const std::string log = app.log();
        EXPECT_NE(log.find(c.cause, log.rfind(" command next failed")), std::string::npos) << log;
        // The state names the scene the desktop shows, which is due when it was due before.
        EXPECT_EQ(settled(get(page, "/api/state")), settled(state_before));
        // A settings command whose mode switch fails changes no setting.
        const std::string config = json_text(app.data() / "config.json");
        const std::size_t refused = count(app.log(), " command settings failed\r\n");
        post(page, "settings", {{"hours", 12}, {"mode", "moving"}});
        ASSERT_TRUE(eventually([&] {
            return count(app.log(), " command settings failed\r\n") > refused;
        })) << app.log();
        const Json state = get(page, "/api/state");
        EXPECT_EQ(state["current_id"], state_before["current_id"]);
        EXPECT_EQ(state["hours"], state_before["hours"]);
        EXPECT_EQ(state["mode"], "still");
        EXPECT_EQ(json_text(app.data() / "config.json"), config);
        EXPECT_FALSE(process.wait(0ms)) << "the app ended";
        c.allow(app);
        expect_as_before(before, app);

        const std::size_t shown = new_lines(app.log()).size();
        post(page, "next");
        EXPECT_TRUE(eventually([&] { return new_lines(app.log()).size() > shown; })) << app.log();
        wait_until_done(app, page);
        expect_files_agree(app);
    }
}

// A "settings" command that fails on the way puts back everything it changed: the settings in
// memory and on disk, the Run value, and the scene with its wallpaper. Its new mode asks for a new
// scene; the settings file, the Run key or the state file refuses.
TEST(AppSurvives, AFailedSettingsCommandPutsBackEverythingItChanged) {
    AppFolder app("SettingsRefused");
    write_defaults(app, {{"mode", "still"}});
    const Process process = app.start();
    ASSERT_TRUE(app.wait_for_log(" new ")) << app.log();
    const Page page = open_page(app);
    const std::wstring registered = L"\"" + (app.bin / "Lumivane.exe").wstring() + L"\"";
    write_run_value(registered);
    const struct {
        const char* what;
        std::function<std::shared_ptr<void>()> refuse;  // allows again when dropped
        const char* cause;
    } cases[] = {
        {"config.json cannot be written",
         [&] {
             fs::create_directories(app.data() / "config.tmp" / "held");
             return std::shared_ptr<void>(
                 nullptr, [&](void*) { fs::remove_all(app.data() / "config.tmp"); });
         },
         "config.tmp"},
        {"the Run key cannot be written", [] { return std::make_shared<RunKeyLocked>(); },
         "Run failed: 5 "},
        {"state.json cannot be written",
         [&] {
             fs::create_directories(app.data() / "state.tmp" / "held");
             return std::shared_ptr<void>(nullptr,
                                          [&](void*) { fs::remove_all(app.data() / "state.tmp"); });
         },
         "state.tmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Kept before = kept(app);
        const std::string config = read_file(app.data() / "config.json");
        const Json state = get(page, "/api/state");
        ASSERT_EQ(state["autostart"], true);
        const std::size_t shown = new_lines(app.log()).size();
        const std::size_t failures = count(app.log(), " command settings failed\r\n");
        {
            const std::shared_ptr<void> refused = c.refuse();
            post(page, "settings", {{"hours", 12}, {"mode", "moving"}, {"autostart", false}});
            ASSERT_TRUE(eventually([&] {
                return count(app.log(), " command settings failed\r\n") > failures;
            })) << app.log();
        }
        const std::string log = app.log();
        EXPECT_NE(log.find(c.cause, log.rfind(" command settings failed")), std::string::npos)
            << log;
        EXPECT_EQ(settled(get(page, "/api/state")), settled(state));
        EXPECT_EQ(read_file(app.data() / "config.json"), config);
        EXPECT_EQ(run_value(), registered);
        EXPECT_EQ(new_lines(app.log()).size(), shown);
        expect_as_before(before, app);
        EXPECT_FALSE(process.wait(0ms)) << "the app ended";
    }
    // And the command goes through once nothing refuses.
    post(page, "settings", {{"mode", "moving"}, {"autostart", false}});
    EXPECT_TRUE(app.wait_for_log("attached behind icons")) << app.log();
    EXPECT_FALSE(run_value());
    EXPECT_EQ(get(page, "/api/state")["mode"], "moving");
}

// With `hours` a tiny fraction the schedule gives a new scene every two seconds, never sooner.
// A scheduled change that fails is not tried again in the next turns.
TEST(AppSurvives, TheScheduleChangesTheSceneOnTimeAndWaitsAfterAFailure) {
    AppFolder app("Schedule");
    write_defaults(app, {{"mode", "still"}, {"hours", 2.0 / 3600}});
    const Process process = app.start();
    const Page page = open_page(app);
    // Each scene is picked once the one before is due: it starts the interval or more after the
    // one before, however long its still took to render. The state's next change tells when the
    // scene shown was picked.
    std::vector<double> next_at;
    ASSERT_TRUE(eventually([&] {
        const Json state = get(page, "/api/state");
        if (state["family"].is_null())  // nothing shown yet
            return false;
        const double at = state["next_at"].get<double>();
        if (next_at.empty() || at != next_at.back())
            next_at.push_back(at);
        return next_at.size() >= 3;
    })) << app.log();
    for (std::size_t i = 1; i < next_at.size(); ++i)
        EXPECT_GE(next_at[i] - next_at[i - 1], 2.0) << app.log();

    fs::rename(app.pics(), app.pics().parent_path() / "moved");
    write_file(app.pics(), "a file where the stills go");
    ASSERT_TRUE(app.wait_for_log(" scheduled change failed\r\n")) << app.log();
    // Every turn takes one command, then looks at the schedule: once the third command after the
    // failure is taken, the schedule has been looked at twice more.
    const std::size_t taken = count(app.log(), " command settings\r\n");
    for (int i = 0; i < 3; ++i)
        post(page, "settings");
    ASSERT_TRUE(eventually([&] { return count(app.log(), " command settings\r\n") == taken + 3; }))
        << app.log();
    EXPECT_EQ(count(app.log(), " scheduled change failed\r\n"), 1u) << app.log();
    const std::optional<DWORD> ended = process.wait(0ms);
    EXPECT_FALSE(ended) << "the app ended with " << *ended << "\n" << app.log();
}

// A frame rate far below one frame a second counts as one: a frame's rest never holds up a
// command, and frames are paced.
TEST(AppSurvives, ATinyFrameRateNeitherStallsCommandsNorSpinsTheProcessor) {
    AppFolder app("TinyFps");
    write_defaults(app, {{"mode", "moving"}, {"fps", 1e-6}, {"pause_covered", false}});
    const Process process = app.start();
    ASSERT_TRUE(app.wait_for_log("attached behind icons")) << app.log();
    const Page page = open_page(app);
    // One frame a second (under half a core here, with a software renderer), far from frames
    // drawn one after the other (several cores), once the start-up's own work is done.
    CpuTime used{};
    EXPECT_TRUE(eventually([&] { return (used = cpu_over(app.bin, 3s)) < 3s; }))
        << used.count() << " ms of CPU in 3 s";

    post(page, "next");
    EXPECT_TRUE(app.wait_for_log(" command next\r\n")) << app.log();
    EXPECT_TRUE(eventually([&] { return new_lines(app.log()).size() == 2; })) << app.log();
}

// The animated layer stays a child of the desktop's window while a still scene shows, hidden. The
// shell's messages to it (when it closes or re-creates that window) are answered while the app's
// main loop rests, so the shell never waits on it.
TEST(AppSurvives, AHiddenLayerAnswersTheShell) {
    ShellWindows shell;  // made first, so that the app has ended before its windows go
    AppFolder app("HiddenLayer");
    const HWND progman = shell.top(L"Progman");
    write_defaults(app, {{"mode", "moving"}});
    const Process process = app.start();
    ASSERT_TRUE(app.wait_for_log("attached behind icons (progman)")) << app.log();
    const HWND layer = GetWindow(progman, GW_CHILD);
    ASSERT_TRUE(layer);
    const Page page = open_page(app);
    post(page, "settings", {{"mode", "still"}});
    ASSERT_TRUE(eventually([&] { return !IsWindowVisible(layer); }));
    wait_until_done(app, page);

    for (int i = 0; i < 3; ++i) {
        DWORD_PTR answer = 0;
        ASSERT_TRUE(SendMessageTimeoutW(layer, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &answer))
            << "the layer did not answer within 5 s";
    }
    DestroyWindow(progman);
    EXPECT_FALSE(process.wait(0ms));
}

// A notification area of the test's own: a window of the shell's class, made after Wine's and so
// found first, on a thread of its own, noting the icons that the app adds and removes. With
// `hang`, removals are not answered, as from a shell or a driver that hangs.
class NotificationArea {
  public:
    explicit NotificationArea(bool hang = false) : hang_(hang) {
        thread_ = std::thread([this] { run(); });
        std::unique_lock hold(lock_);
        changed_.wait(hold, [&] { return window_ != nullptr; });
    }
    ~NotificationArea() {
        SetEvent(release_);
        PostMessageW(window_, WM_CLOSE, 0, 0);
        thread_.join();
        CloseHandle(release_);
    }

    // Waits until the process `id` has made `n` calls with `what` (NIM_ADD, NIM_DELETE).
    bool wait_for(DWORD id, DWORD what, int n, std::chrono::milliseconds limit = PATIENCE) {
        std::unique_lock hold(lock_);
        return changed_.wait_for(hold, limit, [&] {
            return std::count(calls_.begin(), calls_.end(), std::pair(id, what)) >= n;
        });
    }

  private:
    void run() {
        static const ATOM registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = procedure;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"Shell_TrayWnd";
            return RegisterClassW(&wc);
        }();
        HWND hwnd = CreateWindowExW(0, MAKEINTATOM(registered), L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                    nullptr, GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        {
            const std::lock_guard hold(lock_);
            window_ = hwnd;
        }
        changed_.notify_all();
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0)
            DispatchMessageW(&message);
    }

    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* self = reinterpret_cast<NotificationArea*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (message == WM_COPYDATA && self) {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
            DWORD id = 0;
            GetWindowThreadProcessId(reinterpret_cast<HWND>(wparam), &id);
            {
                const std::lock_guard hold(self->lock_);
                self->calls_.emplace_back(id, static_cast<DWORD>(data->dwData));
            }
            self->changed_.notify_all();
            if (self->hang_ && data->dwData == NIM_DELETE)
                WaitForSingleObject(self->release_, INFINITE);
            return TRUE;
        }
        if (message == WM_CLOSE) {
            DestroyWindow(hwnd);
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }

    const bool hang_;
    const HANDLE release_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::mutex lock_;
    std::condition_variable changed_;
    HWND window_ = nullptr;
    std::vector<std::pair<DWORD, DWORD>> calls_;
    std::thread thread_;
};

// A failure in start-up after the tray icon was shown (here state.json cannot be written): the
// icon is removed, "crashed" logged and the process gone, also when the tray hangs.
TEST(AppSurvives, AFailureInStartUpRemovesTheIconAndEndsWithoutWaitingForTheTray) {
    for (const bool tray_hangs : {false, true}) {
        SCOPED_TRACE(tray_hangs ? "a tray that hangs" : "a tray that answers");
        AppFolder app("StartUpFailure");
        write_defaults(app);
        fs::create_directories(app.data() / "state.tmp" / "held");
        NotificationArea tray(tray_hangs);
        const Process process = app.start();
        EXPECT_TRUE(tray.wait_for(process.id(), NIM_ADD, 1));
        EXPECT_EQ(process.wait(), 1u);
        EXPECT_TRUE(tray.wait_for(process.id(), NIM_DELETE, 1, 0ms)) << "the icon stayed";
        const std::string log = app.log();
        EXPECT_NE(log.find(" crashed\r\n"), std::string::npos) << log;
        EXPECT_NE(log.find("state.tmp"), std::string::npos) << log;
        EXPECT_TRUE(files_in(app.pics()).empty()) << "the still of a start that failed stayed";
    }
}

// A small disk in memory (see small_disks), emptied, and filled up to `room` free bytes by a file
// outside the folder that the app uses.
class SmallDisk {
  public:
    SmallDisk(const char* name) : root_(fs::path(LUMIVANE_SMALL_DISKS) / name) {}

    bool mounted() const {
        ULARGE_INTEGER total{};
        return GetDiskFreeSpaceExW(root_.c_str(), nullptr, &total, nullptr) &&
               total.QuadPart < 64ull << 20;
    }
    fs::path folder() const { return root_ / "app"; }

    void leave_room(unsigned long long room) {
        free_room();
        ULARGE_INTEGER free{};
        GetDiskFreeSpaceExW(root_.c_str(), &free, nullptr, nullptr);
        ASSERT_GT(free.QuadPart, room);
        HANDLE file = CreateFileW((root_ / "filler").c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        const std::string block(1 << 16, 'x');
        for (unsigned long long left = free.QuadPart - room; left > 0;) {
            DWORD written = 0;
            const DWORD n = static_cast<DWORD>(std::min<unsigned long long>(left, block.size()));
            if (!WriteFile(file, block.data(), n, &written, nullptr))
                break;
            left -= written;
        }
        CloseHandle(file);
    }
    void free_room() { fs::remove(root_ / "filler"); }

  private:
    const fs::path root_;
};

// A folder of the app on a disk that fills up: a change on the way fails, leaves no torn file and
// no file without a record, and once there is room again the program goes on, and starts.
TEST(AppSurvives, AFullDiskLeavesNoTornOrUnrecordedFile) {
    const struct {
        const char* disk;
        unsigned long long room;  // free bytes when the change is asked for
        bool is_data;
    } cases[] = {{"data", 8 << 10, true}, {"pictures", 128 << 10, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disk);
        SmallDisk disk(c.disk);
        if (!disk.mounted())
            GTEST_SKIP() << "no small disk at " << LUMIVANE_SMALL_DISKS << " (it needs root)";
        disk.free_room();
        AppFolder app(std::string("FullDisk-") + c.disk, c.is_data ? disk.folder() : fs::path(),
                      c.is_data ? fs::path() : disk.folder());
        write_defaults(app, {{"mode", "still"}});
        {
            const Process process = app.start();
            ASSERT_TRUE(app.wait_for_log(" new ")) << app.log();
            const Page page = open_page(app);
            const Kept before = kept(app);
            disk.leave_room(c.room);
            post(page, "next");
            wait_until_done(app, page);
            EXPECT_FALSE(process.wait(0ms)) << "the app ended";
            expect_as_before(before, app);
            expect_files_agree(app);

            disk.free_room();
            const std::size_t shown = new_lines(app.log()).size();
            post(page, "next");
            EXPECT_TRUE(eventually([&] { return new_lines(app.log()).size() > shown; }))
                << app.log();
            wait_until_done(app, page);
            expect_files_agree(app);
            app.end_processes();
        }
        // A start on a full data folder cannot write its settings: it ends, and leaves nothing
        // torn behind. With room again it starts.
        disk.leave_room(0);
        const Process full = app.start();
        if (c.is_data)
            EXPECT_EQ(full.wait(), 1u);
        else
            EXPECT_TRUE(app.wait_for_log(" start 1.0.0"));
        app.end_processes();
        for (const fs::path& file : files_in(app.data()))
            EXPECT_NE(file.extension(), ".tmp") << file;
        disk.free_room();
        const std::size_t starts = count(app.log(), " start 1.0.0");
        const Process again = app.start();
        EXPECT_TRUE(eventually([&] { return count(app.log(), " start 1.0.0") > starts; }))
            << app.log();
        app.end_processes();
        disk.free_room();
    }
}

// What a change stopped by a kill leaves is put right at the next start: temporary files and
// thumbnails and stills of records never saved go, and state.json names the scene whose still
// the desktop shows.
TEST(AppSurvives, AStartPutsRightWhatAKilledChangeLeft) {
    AppFolder app("Killed");
    write_defaults(app, {{"mode", "still"}});
    {
        const Process process = app.start();
        ASSERT_TRUE(app.wait_for_log(" new ")) << app.log();
        const Page page = open_page(app);
        post(page, "next");
        ASSERT_TRUE(eventually([&] { return new_lines(app.log()).size() == 2; }));
        wait_until_done(app, page);
        app.end_processes();
    }
    // Killed after the wallpaper was set but before state.json named the new scene; in an earlier
    // change, after the still and its thumbnail were written but before the history was.
    const Json history = json_file(app.data() / "history.json");
    write_file(app.data() / "state.json", Json({{"scene",
                                                 {{"family", history[1]["family"]},
                                                  {"seed", history[1]["seed"]},
                                                  {"moving", false},
                                                  {"t", 0.0},
                                                  {"started", epoch_seconds()}}},
                                                {"current_id", history[1]["id"]}})
                                              .dump());
    write_file(app.data() / "history.tmp", "[{\"id\": ");
    write_file(app.data() / "state.tmp", "");
    write_file(app.data() / "config.tmp", "");
    write_file(app.data() / "thumbs" / "0123456789ab.jpg", "no record names it");
    write_file(app.data() / "thumbs" / "0123456789ab.tmp", "torn");
    write_file(app.pics() / "9999-12-31 235959 aura 1.jpg", "no record names it");
    write_file(app.pics() / "9999-12-31 235959 aura 1.tmp", "torn");

    const Process process = app.start();
    const Page page = open_page(app);  // the window opens once the start-up is done
    expect_files_agree(app);
    EXPECT_EQ(json_file(app.data() / "state.json")["current_id"], history[0]["id"]);
    EXPECT_EQ(get(page, "/api/state")["current_id"], history[0]["id"]);
    EXPECT_EQ(new_lines(app.log()).size(), 2u) << "the scene was shown again";
}

// The seed of a test's random choices: LUMIVANE_TEST_SEED when it is set, to replay a run, else a
// new one. Every failure of the test names it.
unsigned test_seed() {
    const char* given = std::getenv("LUMIVANE_TEST_SEED");
    const unsigned seed = given ? static_cast<unsigned>(std::stoul(given)) : std::random_device{}();
    std::printf("seed %u (LUMIVANE_TEST_SEED=%u replays it)\n", seed, seed);
    return seed;
}

// Kills at random moments of a burst of changes: after each, the next start leaves files that
// agree.
TEST(AppSurvives, KillsInTheMiddleOfChangesLeaveFilesThatAgree) {
    AppFolder app("Kills");
    write_defaults(app, {{"mode", "still"}});
    const unsigned seed = test_seed();
    SCOPED_TRACE("replay with LUMIVANE_TEST_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const Process process = app.start();
        const Page page = open_page(app);
        expect_files_agree(app);
        for (int i = 0; i < 3; ++i)
            post(page, "next");
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution(0, 600)(random)));
        app.end_processes();
    }
    const Process process = app.start();
    open_page(app);
    expect_files_agree(app);
}

}  // namespace
}  // namespace lumivane::testing
