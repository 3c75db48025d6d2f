// The real Lumivane.exe under Wine, each test with its own data and Pictures folders: start-up,
// a second start, the saved scene, the commands through the HTTP interface and the tray, the
// animated layer, and the failure path. File-manager and browser requests go to a stand-in that
// records them.
#include <gtest/gtest.h>

#include <set>

#include "../desktop/shell_windows.h"
#include "app_process.h"
#include "lumivane/base/clock.h"
#include "lumivane/base/json_text.h"
#include "lumivane/base/win32_text.h"
#include "lumivane/interface/window.h"

namespace lumivane::testing {
namespace {

// Browser requests of the whole test program go to the recorder.
class StandInBrowser : public ::testing::Environment {
  public:
    void SetUp() override {
        const std::wstring command =
            L"\"" + fs::path(LUMIVANE_RECORDER_EXE).wstring() + L"\" \"%1\"";
        for (const wchar_t* scheme : {L"http", L"https"}) {
            const std::wstring key =
                std::wstring(L"Software\\Classes\\") + scheme + L"\\shell\\open\\command";
            RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, REG_SZ, command.c_str(),
                            static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
        }
    }
};
const auto* const browser = ::testing::AddGlobalTestEnvironment(new StandInBrowser);

std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items())
        out.push_back(key);
    return out;
}

const std::wstring OLD_PLACE = L"\"C:\\Old place\\Lumivane\\Lumivane.exe\"";

TEST(AppProcess, TheVeryFirstStartSetsEverythingUpAndOpensTheWindowOnce) {
    AppFolder app("FirstStart");
    // A value left by a copy in another folder starts nothing: the first start registers itself.
    write_run_value(OLD_PLACE);
    const Process process = app.start();
    ASSERT_TRUE(app.wait_for_log(" new ")) << app.log();
    const std::optional<std::string> address = app.page_address();
    ASSERT_TRUE(address) << "no window process";

    EXPECT_EQ(keys(json_file(app.data() / "config.json")),
              (std::vector<std::string>{"mode", "hours", "moving_share", "fps", "styles",
                                        "pause_covered"}));
    EXPECT_EQ(run_value(), L"\"" + (app.bin / "Lumivane.exe").wstring() + L"\"");

    const std::vector<fs::path> made = files_in(app.pics());
    ASSERT_EQ(made.size(), 1u);
    const Json history = json_file(app.data() / "history.json");
    ASSERT_EQ(history.size(), 1u);
    const std::string id = history[0]["id"];
    EXPECT_TRUE(fs::is_regular_file(app.data() / "thumbs" / (id + ".jpg")));
    EXPECT_EQ(CompareStringOrdinal(wallpaper().c_str(), -1, made[0].c_str(), -1, TRUE), CSTR_EQUAL)
        << narrow(wallpaper());
    const Json state = json_file(app.data() / "state.json");
    EXPECT_EQ(keys(state), (std::vector<std::string>{"scene", "current_id"}));
    EXPECT_EQ(state["current_id"], id);

    const std::string log = app.log();
    EXPECT_NE(log.find(" start 1.0.0 1920x1080 mode=mix hours=8\r\n"), std::string::npos) << log;
    const Json& scene = state["scene"];
    EXPECT_NE(log.find(" new " + scene["family"].get<std::string>() + ' ' +
                       std::to_string(scene["seed"].get<long long>()) + ' ' +
                       (scene["moving"] ? "moving" : "still") + "\r\n"),
              std::string::npos)
        << log;

    // The window process was started once, with the page's address, which answers.
    std::size_t windows = 0;
    for (const Running& p : processes_in(app.bin))
        windows += p.command_line.find(L" --ui http://127.0.0.1:") != std::wstring::npos;
    EXPECT_EQ(windows, 1u);
    const Page page = page_of(*address);
    const Json ui = get(page, "/api/state");
    EXPECT_EQ(ui["current_id"], id);
    const std::string host = "\r\nHost: 127.0.0.1:" + std::to_string(page.port) + "\r\n\r\n";
    const std::string html = http(page.port, "GET /?t=" + page.token + " HTTP/1.1" + host);
    EXPECT_TRUE(html.starts_with("HTTP/1.0 200 OK\r\n")) << html.substr(0, 200);
    EXPECT_NE(html.find("<html"), std::string::npos);
    EXPECT_EQ(html.find("__TOKEN__"), std::string::npos);
    EXPECT_TRUE(http(page.port, "GET / HTTP/1.1" + host).starts_with("HTTP/1.0 403 Forbidden"));
    EXPECT_EQ(log.find(page.token), std::string::npos) << "the token reached the log";
    remove_run_value();
}

// A Run key the user may not write leaves start at sign-in off, and the very first start goes on.
TEST(AppProcess, AFirstStartThatCannotSetStartAtSignInGoesOnWithItOff) {
    AppFolder app("FirstStartLocked");
    remove_run_value();
    const RunKeyLocked locked;
    const Process process = app.start();
    const std::optional<std::string> address = app.page_address();  // start-up is over
    ASSERT_TRUE(address) << app.log();
    const std::string log = app.log();
    EXPECT_NE(log.find(" start at sign-in cannot be set\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Run failed: 5 "), std::string::npos) << log;
    EXPECT_EQ(count(log, " crashed"), 0u) << log;
    EXPECT_EQ(count(log, " new "), 1u) << log;
    EXPECT_FALSE(run_value());
    EXPECT_EQ(get(page_of(*address), "/api/state")["autostart"], false);
    EXPECT_FALSE(process.wait(0ms)) << "the app ended";
}

TEST(AppProcess, ASecondStartLeavesTheFlagAndTheRunningAppOpensItsWindow) {
    AppFolder app("SecondStart");
    write_defaults(app);
    const Process first = app.start();
    ASSERT_TRUE(app.wait_for_log(" start 1.0.0 "));
    EXPECT_FALSE(app.page_address(1000ms)) << "a window opened on a later start";

    const Process second = app.start();
    EXPECT_EQ(second.wait(), 0u);
    EXPECT_TRUE(app.page_address()) << "the running app did not open its window";
    EXPECT_TRUE(eventually([&] { return !fs::exists(app.data() / "open.flag"); }));
    EXPECT_FALSE(first.wait(0ms)) << "the running app ended";
}

TEST(AppProcess, AFlagLeftFromAnEarlierRunOpensTheWindowAtTheFirstTurn) {
    AppFolder app("LeftFlag");
    write_defaults(app);
    write_file(app.data() / "open.flag", "1");
    const Process process = app.start();
    EXPECT_TRUE(app.page_address());
    EXPECT_TRUE(eventually([&] { return !fs::exists(app.data() / "open.flag"); }));
}

TEST(AppProcess, AFlagThatCannotBeDeletedYetIsServedAtALaterTurn) {
    AppFolder app("BusyFlag");
    write_defaults(app);
    // A second start still writing the flag holds it open, and nobody can delete it meanwhile.
    const fs::path flag = app.data() / "open.flag";
    HANDLE writing = CreateFileW(flag.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writing, INVALID_HANDLE_VALUE);
    const Process process = app.start();
    ASSERT_TRUE(app.wait_for_log(" new "));
    EXPECT_FALSE(app.page_address(1500ms)) << "the window opened while the flag was held";
    EXPECT_FALSE(process.wait(0ms)) << "the app ended";
    CloseHandle(writing);
    EXPECT_TRUE(app.page_address());
    EXPECT_TRUE(eventually([&] { return !fs::exists(flag); }));
}

// A saved scene and a history record for it, with `started` seconds ago.
Json save_scene(const AppFolder& app, double age, bool moving, bool with_record = true) {
    const Json scene = {{"family", "aura"},
                        {"seed", 42},
                        {"moving", moving},
                        {"t", 3.5},
                        {"started", epoch_seconds() - age}};
    const std::string id = "0123456789ab";
    Json history = Json::array();
    if (with_record) {
        history.push_back({{"id", id},
                           {"family", "aura"},
                           {"seed", 42},
                           {"t", 3.5},
                           {"moving", moving},
                           {"created", epoch_seconds() - age},
                           {"favorite", false},
                           {"path", "C:\\nowhere.jpg"}});
        fs::create_directories(app.data() / "thumbs");
        write_file(app.data() / "thumbs" / (id + ".jpg"), "");
    }
    write_file(app.data() / "history.json", history.dump());
    write_file(app.data() / "state.json", Json({{"scene", scene}, {"current_id", id}}).dump());
    return scene;
}

TEST(AppProcess, ASavedSceneThatIsNotDueStaysWithoutBeingShownAgain) {
    AppFolder app("SavedScene");
    write_defaults(app);
    save_scene(app, 60, false);
    const std::wstring before = wallpaper();
    const Process process = app.start();
    ASSERT_TRUE(app.wait_for_log(" start 1.0.0 "));
    // The page answers only once the start-up is over, so ask for it to know that it is.
    const Process second = app.start();
    ASSERT_TRUE(app.page_address());
    EXPECT_EQ(count(app.log(), " new "), 0u);
    EXPECT_TRUE(files_in(app.pics()).empty());
    EXPECT_EQ(wallpaper(), before);
}

TEST(AppProcess, ASavedSceneWhoseRecordIsGoneIsRecordedAgainWithItsStartTime) {
    AppFolder app("SavedSceneGone");
    write_defaults(app);
    const Json scene = save_scene(app, 60, false, false);
    const Process process = app.start();
    ASSERT_TRUE(eventually([&] { return files_in(app.pics()).size() == 1; }));
    ASSERT_TRUE(eventually(
        [&] { return json_file(app.data() / "state.json")["current_id"] != "0123456789ab"; }));
    const Json state = json_file(app.data() / "state.json");
    EXPECT_EQ(state["scene"], scene);
    EXPECT_EQ(state["current_id"], json_file(app.data() / "history.json")[0]["id"]);
    EXPECT_EQ(count(app.log(), " new "), 0u);
}

TEST(AppProcess, ASavedSceneThatFellDueIsReplacedAtStartUp) {
    AppFolder app("SavedSceneDue");
    write_defaults(app);
    save_scene(app, 8 * 3600 + 5, false);
    const Process process = app.start();
    EXPECT_TRUE(app.wait_for_log(" new "));
}

TEST(AppProcess, ASavedMovingSceneStartsTheLayerAtOnce) {
    AppFolder app("SavedMoving");
    write_defaults(app);
    save_scene(app, 60, true);
    const Process process = app.start();
    ASSERT_TRUE(app.wait_for_log("attached behind icons"));
    EXPECT_EQ(count(app.log(), " new "), 0u);
}

TEST(AppProcess, AFailureInStartUpIsLoggedAndEndsWithStatus1) {
    AppFolder app("Crash");
    write_defaults(app);
    fs::create_directories(app.pics().parent_path());
    write_file(app.pics(), "a file where the stills should go");
    const Process process = app.start();
    EXPECT_EQ(process.wait(), 1u);
    const std::string log = app.log();
    EXPECT_NE(log.find(" crashed\r\n"), std::string::npos) << log;
    EXPECT_EQ(count(log, " stopped"), 0u);
}

// The top-level windows of process `id` with the class `cls`.
std::vector<HWND> windows_of(DWORD id, const wchar_t* cls) {
    struct Search {
        DWORD id;
        const wchar_t* cls;
        std::vector<HWND> found;
    } search{id, cls, {}};
    EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            wchar_t name[64] = {};
            GetClassNameW(hwnd, name, 64);
            if (owner == s.id && std::wstring_view(name) == s.cls)
                s.found.push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// What the shell sends the tray icon's window for a click; a right click opens the menu, whose
// entries are then chosen with the keyboard, as a user may.
constexpr UINT TRAY_NOTIFY = WM_APP + 1;
void click_tray(DWORD app, UINT button) {
    const std::vector<HWND> tray = windows_of(app, L"LumivaneTray");
    ASSERT_EQ(tray.size(), 1u);
    PostMessageW(tray[0], TRAY_NOTIFY, 0, button);
}
void choose_from_tray_menu(DWORD app, std::initializer_list<WPARAM> keys) {
    click_tray(app, WM_RBUTTONUP);
    HWND menu = nullptr;
    ASSERT_TRUE(eventually([&] { return (menu = FindWindowW(L"#32768", nullptr)) != nullptr; }));
    for (const WPARAM key : keys)
        PostMessageW(menu, WM_KEYDOWN, key, 0);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
}

Json history_record(const std::string& id, const Json& family, const Json& seed, bool moving) {
    return {{"id", id},          {"family", family},   {"seed", seed},
            {"t", 1.5},          {"moving", moving},   {"created", epoch_seconds()},
            {"favorite", false}, {"path", "C:\\x.jpg"}};
}

TEST(AppProcess, CommandsFromThePageAndTheTrayAreCarriedOutOneByOne) {
    AppFolder app("Commands");
    write_defaults(app, {{"mode", "still"}, {"extra", {1, 2}}});
    write_file(app.data() / "history.json",
               Json::array({history_record("0123456789ab", "void", 7, true),
                            history_record("bbbbbbbbbbbb", "nope", 7, false),
                            history_record("cccccccccccc", "aura", "7", false)})
                   .dump());
    remove_run_value();
    const Process process = app.start();
    ASSERT_TRUE(app.wait_for_log(" new ")) << app.log();
    const Process second = app.start();
    const std::optional<std::string> address = app.page_address();
    ASSERT_TRUE(address);
    const Page page = page_of(*address);
    const auto wait_new = [&](std::size_t n) {
        return eventually([&] { return new_lines(app.log()).size() >= n; });
    };
    const auto config = [&] { return json_file(app.data() / "config.json"); };

    // "next" twice: two new scenes, each of a look other than the one before. The state says
    // when the loop has carried out a command, by the number its answer gave.
    EXPECT_EQ(post(page, "next")["ok"], true);
    const Json queued = post(page, "next");
    ASSERT_TRUE(
        eventually([&] { return get(page, "/api/state")["carried_out"] == queued["queued"]; }));
    EXPECT_EQ(get(page, "/api/state")["current_id"], get(page, "/api/history")[0]["id"]);
    ASSERT_TRUE(wait_new(3)) << app.log();
    std::vector<std::vector<std::string>> shown = new_lines(app.log());
    EXPECT_NE(shown[1][0], shown[0][0]);
    EXPECT_NE(shown[2][0], shown[1][0]);

    // "apply" shows a record again, moving although the mode is "still"; records that cannot be
    // shown and ids that name none do nothing.
    for (const Json& body :
         {Json({{"id", "bbbbbbbbbbbb"}}), Json({{"id", "cccccccccccc"}}),
          Json({{"id", "ffffffffffff"}}), Json({{"id", nullptr}}), Json({{"id", "0123456789ab"}})})
        EXPECT_EQ(post(page, "apply", body)["ok"], true);
    ASSERT_TRUE(wait_new(4)) << app.log();
    shown = new_lines(app.log());
    EXPECT_EQ(shown[3], (std::vector<std::string>{"void", "7", "moving"}));
    EXPECT_EQ(shown.size(), 4u);
    EXPECT_TRUE(app.wait_for_log("attached behind icons"));

    // "settings", one rule after another; config.json is rewritten each time.
    // A command is done once the one after it has been taken: one per turn, in order.
    const auto settings = [&](const Json& body) {
        const std::size_t folders = count(app.log(), " command open_folder");
        post(page, "settings", body);
        post(page, "open_folder");
        EXPECT_TRUE(eventually([&] { return count(app.log(), " command open_folder") > folders; }));
        return config();
    };
    EXPECT_EQ(settings({{"hours", "12"}})["hours"], 12);
    EXPECT_EQ(settings({{"hours", 5}})["hours"], 12);
    EXPECT_EQ(settings({{"hours", "abc"}})["hours"], 12);
    EXPECT_EQ(settings({{"hours", 8.7}})["hours"], 8);
    EXPECT_EQ(settings({{"hours", true}})["hours"], 1);
    EXPECT_EQ(settings({{"pause_covered", "false"}})["pause_covered"], true);
    EXPECT_EQ(settings({{"pause_covered", 0}})["pause_covered"], false);
    EXPECT_EQ(settings({{"styles", {"Aura", 3}}})["styles"].size(), 5u);
    EXPECT_EQ(settings({{"styles", {"aura", "aura"}}})["styles"], Json({"aura", "aura"}));
    EXPECT_EQ(keys(settings(Json::object())),
              (std::vector<std::string>{"mode", "hours", "moving_share", "fps", "styles",
                                        "pause_covered", "extra"}));
    // Start at sign-in is on only while the Run value starts this program; turned on, the value
    // names it.
    write_run_value(OLD_PLACE);
    EXPECT_EQ(get(page, "/api/state")["autostart"], false);
    settings({{"autostart", true}});
    EXPECT_EQ(run_value(), L"\"" + (app.bin / "Lumivane.exe").wstring() + L"\"");
    EXPECT_EQ(get(page, "/api/state")["autostart"], true);
    settings({{"autostart", 0}});
    EXPECT_FALSE(run_value());
    EXPECT_EQ(get(page, "/api/state")["autostart"], false);

    // The mode: "still" while a moving scene shows gives a still scene at once, chosen among the
    // looks enabled before the command: of "blocks" and "void", the one the moving scene is not.
    settings({{"mode", "moving"}, {"styles", {"blocks", "void"}}});
    EXPECT_EQ(new_lines(app.log()).size(), 4u) << "a moving scene was showing";
    settings({{"mode", "still"}, {"styles", {"chrome"}}});
    shown = new_lines(app.log());
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[4][2], "still");
    EXPECT_EQ(shown[4][0], "blocks");
    EXPECT_EQ(config()["styles"], Json({"chrome"}));
    settings({{"mode", "mix"}});
    EXPECT_EQ(new_lines(app.log()).size(), 5u);

    // The file manager on the Pictures folder, the browser on the download page.
    post(page, "get_update");
    ASSERT_TRUE(eventually([&] { return app.recorded().size() >= 2; }));
    const std::vector<std::string> asked = app.recorded();
    EXPECT_EQ(asked.front(), "explorer.exe\t" + narrow(app.pics().wstring()));
    EXPECT_TRUE(eventually([&] {
        const std::vector<std::string> all = app.recorded();
        return std::find(all.begin(), all.end(),
                         "recorder.exe\thttps://lumivane.example/download") != all.end();
    })) << read_file(app.record());

    // The tray: a click asks for the window, the menu for the next wallpaper and the end.
    click_tray(process.id(), WM_LBUTTONUP);
    EXPECT_TRUE(app.wait_for_log(" command open_window\r\n"));
    choose_from_tray_menu(process.id(), {VK_DOWN, VK_DOWN});
    EXPECT_TRUE(wait_new(6)) << app.log();
    choose_from_tray_menu(process.id(), {VK_UP});
    EXPECT_EQ(process.wait(), 0u);
    const std::string log = app.log();
    EXPECT_NE(log.find(" command quit\r\n"), std::string::npos);
    EXPECT_TRUE(log.ends_with(" stopped\r\n")) << log;
}

// With two looks enabled, every "next" must take the other one: a choice that ignored the scene
// on the desktop would repeat a look in a dozen changes all but once in four thousand runs. The
// burst also shows that commands put faster than they are carried out are neither lost nor merged.
TEST(AppProcess, EveryNextChangesTheLook) {
    AppFolder app("NextLook");
    write_defaults(app, {{"mode", "still"}, {"styles", {"blocks", "void"}}});
    const Process process = app.start();
    ASSERT_TRUE(app.wait_for_log(" new ")) << app.log();
    const Page page = open_page(app);
    constexpr std::size_t NEXTS = 12;
    for (std::size_t i = 0; i < NEXTS; ++i)
        post(page, "next");
    ASSERT_TRUE(eventually([&] { return new_lines(app.log()).size() == NEXTS + 1; }, 60s))
        << app.log();
    const std::vector<std::vector<std::string>> shown = new_lines(app.log());
    for (std::size_t i = 1; i < shown.size(); ++i)
        EXPECT_NE(shown[i][0], shown[i - 1][0]) << "change " << i;
}

TEST(AppProcess, MovingScenesPlayInOneLayerThatIsHiddenForStillsAndReplacedWhenLost) {
    AppFolder app("Moving");
    // A desktop window of the test's own, found before Wine's: the layer goes into it, and the
    // test can take it away.
    ShellWindows shell;
    const HWND progman = shell.top(L"Progman");
    write_defaults(app, {{"mode", "moving"}, {"fps", -5}});
    const Process process = app.start();
    ASSERT_TRUE(app.wait_for_log("attached behind icons (progman)")) << app.log();
    const HWND layer = GetWindow(progman, GW_CHILD);
    ASSERT_TRUE(layer);
    DWORD owner = 0;
    GetWindowThreadProcessId(layer, &owner);
    EXPECT_EQ(owner, process.id());
    const auto shown = [&] { return (GetWindowLongW(layer, GWL_STYLE) & WS_VISIBLE) != 0; };
    EXPECT_TRUE(shown());

    const Process second = app.start();
    const Page page = page_of(*app.page_address());
    const auto attached = [&] { return count(app.log(), "attached behind icons"); };
    post(page, "next");
    ASSERT_TRUE(eventually([&] { return attached() == 2; })) << app.log();
    EXPECT_EQ(GetWindow(progman, GW_CHILD), layer) << "a healthy layer is used again";

    post(page, "settings", {{"mode", "still"}});
    ASSERT_TRUE(eventually([&] { return !shown(); }));
    EXPECT_TRUE(IsWindow(layer)) << "hidden, not closed";
    post(page, "settings", {{"mode", "moving"}});
    ASSERT_TRUE(eventually([&] { return attached() == 3; }));
    EXPECT_TRUE(shown());
    EXPECT_EQ(GetWindow(progman, GW_CHILD), layer);

    // While a maximized window covers the desktop no frames are drawn: the app then sleeps, from
    // its next covered test on, and draws again once the window is gone.
    const CpuTime drawing = cpu_over(app.bin, 2s);
    HWND cover = shell.top(L"Cover", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ShowWindow(cover, SW_MAXIMIZE);
    SetForegroundWindow(cover);
    CpuTime covered{};
    EXPECT_TRUE(eventually([&] { return (covered = cpu_over(app.bin, 2s)) * 5 < drawing; }))
        << covered.count() << " ms covered, " << drawing.count() << " ms drawing";
    ShowWindow(cover, SW_MINIMIZE);
    CpuTime again{};
    EXPECT_TRUE(eventually([&] { return covered * 5 < (again = cpu_over(app.bin, 2s)); }))
        << covered.count() << " ms covered, " << again.count() << " ms drawing again";

    // The window the layer was put into goes away, and the layer with it: with no desktop window
    // left the new layer waits below every window, until the shell's desktop is back.
    DestroyWindow(progman);
    EXPECT_TRUE(app.wait_for_log(" desktop layer lost, re-attaching\r\n")) << app.log();
    EXPECT_TRUE(eventually([&] { return attached() == 4; }));
    EXPECT_TRUE(app.wait_for_log(" attached behind icons (bottom)\r\n")) << app.log();
    const HWND shell_again = shell.top(L"Progman");
    // The layer is put into the window before the line is logged: the line comes last.
    EXPECT_TRUE(eventually([&] { return attached() == 5; })) << app.log();
    EXPECT_TRUE(GetWindow(shell_again, GW_CHILD)) << app.log();
}

// The app window outlives the app that opened it. After "Quit Lumivane" and a new start, opening
// the window shows the new run's page, in the one window there is.
TEST(AppProcess, AfterAQuitANewStartOpensTheWindowOnItsOwnPage) {
    AppFolder app("WindowAfterQuit");
    write_defaults(app);
    const Process first = app.start();
    ASSERT_TRUE(app.wait_for_log(" start 1.0.0 "));
    const Process asks = app.start();
    const std::optional<std::string> earlier = app.page_address();
    ASSERT_TRUE(earlier);
    HWND window = nullptr;
    ASSERT_TRUE(eventually([&] {
        window = static_cast<HWND>(window::detail::app_window());
        return window != nullptr;
    }));
    EXPECT_EQ(window::detail::shown_page(window), *earlier);
    choose_from_tray_menu(first.id(), {VK_UP});  // "Quit Lumivane"
    ASSERT_EQ(first.wait(), 0u);
    EXPECT_TRUE(IsWindowVisible(window)) << "the window closed with the app";

    const Process again = app.start();
    ASSERT_TRUE(eventually([&] { return count(app.log(), " start 1.0.0 ") == 2; }));
    const Process second = app.start();  // asks the running app for its window
    EXPECT_EQ(second.wait(), 0u);
    ASSERT_TRUE(eventually([&] { return window::detail::shown_page(window) != *earlier; }))
        << "the window stayed on the page of the run that quit";
    const Page now = page_of(window::detail::shown_page(window));
    EXPECT_EQ(get(now, "/api/state")["version"], "1.0.0") << "not the running app's page";
    EXPECT_EQ(window::detail::app_window(), window);
    std::size_t windows = 0;
    for (const Running& p : processes_in(app.bin))
        windows += p.command_line.find(L" --ui ") != std::wstring::npos;
    EXPECT_EQ(windows, 1u);
}

}  // namespace
}  // namespace lumivane::testing
