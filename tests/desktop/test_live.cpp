#include "lumivane/desktop/live.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>

#include "lumivane/base/clock.h"
#include "lumivane/base/log.h"
#include "lumivane/scene/snapshot.h"
#include "tests/desktop/shell_windows.h"

namespace lumivane {
namespace {

using testing::above;
using testing::ShellWindows;

constexpr int W = 160;
constexpr int H = 90;

Json scene(const char* family, int seed, double started) {
    return Json{{"family", family}, {"seed", seed}, {"moving", true}, {"started", started}};
}

HWND handle(WindowHandle hwnd) {
    return static_cast<HWND>(hwnd);
}

bool shown(WindowHandle hwnd) {
    return GetWindowLongPtrW(handle(hwnd), GWL_STYLE) & WS_VISIBLE;
}

class LiveTest : public ::testing::Test {
  protected:
    // The shell's desktop as Windows 11 lays it out: the icon view and a "WorkerW" inside
    // "Progman". Returns that "WorkerW".
    HWND progman_layer() {
        HWND progman = shell.top(L"Progman", WS_POPUP | WS_VISIBLE, W, H);
        shell.child(progman, L"SHELLDLL_DefView");
        HWND layer = shell.child(progman, L"WorkerW");
        ShowWindow(layer, SW_SHOWNA);
        return layer;
    }

    // The older layout: a top-level "WorkerW" holding the icon view, and below it another one.
    // (Wine finds a window after another only when both are of the class searched for, as they
    // are on Windows.)
    HWND workerw_layer() {
        HWND layer = shell.top(L"WorkerW", WS_POPUP | WS_VISIBLE, W, H);
        HWND host = shell.top(L"WorkerW");  // made last, so it is on top
        shell.child(host, L"SHELLDLL_DefView");
        return layer;
    }

    // What the app's log says about `body`: it goes to a new file of this test while `body` runs.
    template <class F>
    std::string logged(F body) {
        const std::filesystem::path file =
            LUMIVANE_TEST_OUT "/desktop/" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(++logs) + ".log";
        std::filesystem::create_directories(file.parent_path());
        std::filesystem::remove(file);
        log_to_app_file(file);
        body();
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    ShellWindows shell;
    int logs = 0;
};

TEST_F(LiveTest, IsMadeHiddenUndecoratedAndTopLevelWithAnOpenGL33CoreContext) {
    Live live(W, H);

    HWND hwnd = handle(live.hwnd());
    EXPECT_FALSE(shown(hwnd));
    EXPECT_EQ(GetAncestor(hwnd, GA_PARENT), GetDesktopWindow());
    EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME), 0);
    wchar_t title[32] = {};
    GetWindowTextW(hwnd, title, 32);
    EXPECT_STREQ(title, L"Lumivane Live");
    RECT client{};
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, W);
    EXPECT_EQ(client.bottom, H);
    EXPECT_EQ(live.parent(), nullptr);

    const Gl gl(live.glfw.glfwGetProcAddress);
    GLint major = 0, minor = 0, profile = 0;
    gl.GetIntegerv(GL_MAJOR_VERSION, &major);
    gl.GetIntegerv(GL_MINOR_VERSION, &minor);
    gl.GetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_GE(major * 10 + minor, 33);
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
}

TEST_F(LiveTest, StartEmbedsItBehindTheIconsAndHideHidesIt) {
    HWND layer = progman_layer();
    Live live(W, H);
    const std::string log_text = logged([&] { live.start(scene("aura", 7, epoch_seconds())); });

    EXPECT_NE(log_text.find(" attached behind icons (progman-child)\r\n"), std::string::npos)
        << log_text;
    EXPECT_EQ(live.parent(), layer);
    EXPECT_EQ(GetAncestor(handle(live.hwnd()), GA_PARENT), layer);
    EXPECT_TRUE(shown(live.hwnd()));
    RECT rect{};
    GetWindowRect(handle(live.hwnd()), &rect);
    MapWindowPoints(HWND_DESKTOP, layer, reinterpret_cast<POINT*>(&rect), 2);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, W);
    EXPECT_EQ(rect.bottom, H);

    live.hide();
    EXPECT_FALSE(shown(live.hwnd()));
    EXPECT_TRUE(live.healthy());

    // "Progman" loses its "WorkerW" while the layer is hidden: the next start searches again.
    SetParent(handle(live.hwnd()), nullptr);
    DestroyWindow(layer);
    HWND older = workerw_layer();
    const std::string again = logged([&] { live.start(scene("void", 8, epoch_seconds())); });
    EXPECT_NE(again.find(" attached behind icons (workerw)\r\n"), std::string::npos) << again;
    EXPECT_EQ(live.parent(), older);
    EXPECT_TRUE(shown(live.hwnd()));
}

TEST_F(LiveTest, AnimationTimeIsNowMinusStartedLessTheOffset) {
    Live live(W, H);
    const double started = epoch_seconds() - 60;

    Json with_offset = scene("blocks", 3, started);
    with_offset["t"] = 100.0;
    live.start(with_offset);
    EXPECT_EQ(live.t0(), started - 100);  // 60 s since it started and 100 s of offset: 160 s in

    live.start(scene("blocks", 3, started));
    EXPECT_EQ(live.t0(), started);
}

// The mean difference of two pictures of one size, per channel (0 to 255).
double difference(const Image& a, const Image& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        sum += std::abs(a.pixels[i] - b.pixels[i]);
    return sum / static_cast<double>(a.pixels.size());
}

TEST_F(LiveTest, FrameDrawsTheSceneAtItsAnimationTime) {
    workerw_layer();
    Live live(W, H);
    Json started_now = scene("chrome", 11, epoch_seconds());
    started_now["t"] = 300.0;
    live.start(started_now);

    // A little over 300 seconds: the start took a while, however long on a loaded machine.
    const double at = epoch_seconds() - live.t0();
    live.frame();

    // The window's back buffer still holds the frame after the swap (Wine with llvmpipe): it is
    // the scene at its animation time, not a second earlier.
    const Image frame = detail::read_rgb(Gl(live.glfw.glfwGetProcAddress), W, H);
    EXPECT_LT(difference(frame, snapshot("chrome", 11, W, H, at)),
              difference(frame, snapshot("chrome", 11, W, H, at - 1)) / 4);
}

TEST_F(LiveTest, IsUnhealthyOnceItsLayerOrItsOwnWindowIsGone) {
    HWND layer = progman_layer();
    Live lost_layer(W, H);
    lost_layer.start(scene("chrome", 5, epoch_seconds()));
    EXPECT_TRUE(lost_layer.healthy());
    DestroyWindow(layer);
    EXPECT_FALSE(lost_layer.healthy());
    lost_layer.close();

    progman_layer();
    Live lost_window(W, H);
    lost_window.start(scene("chrome", 5, epoch_seconds()));
    EXPECT_TRUE(lost_window.healthy());
    DestroyWindow(handle(lost_window.hwnd()));
    EXPECT_FALSE(lost_window.healthy());
    lost_window.close();  // lets go of a window the system destroyed, and the test goes on
}

// Where there is no desktop window (Wine, a replaced shell) the layer is a window of its own at
// the bottom: the windows shown before and after it stay above it whatever is activated or clicked.
TEST_F(LiveTest, WithoutADesktopWindowItStaysBelowEveryWindowAndIsNeverActivated) {
    const auto window_at = [&](int x) {
        HWND hwnd = shell.top(L"Plain", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 100);
        SetWindowPos(hwnd, nullptr, x, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        SetForegroundWindow(hwnd);
        return hwnd;
    };
    HWND before = window_at(400);
    Live live(W, H);
    const std::string log_text = logged([&] { live.start(scene("aura", 4, epoch_seconds())); });
    HWND layer = handle(live.hwnd());
    HWND after = window_at(700);

    EXPECT_NE(log_text.find(" attached behind icons (bottom)\r\n"), std::string::npos) << log_text;
    EXPECT_EQ(live.parent(), nullptr);
    EXPECT_EQ(GetAncestor(layer, GA_PARENT), GetDesktopWindow());
    EXPECT_TRUE(shown(live.hwnd()));

    // Activation changes as the user makes them: the layer is never chosen, not even when the
    // active window goes away, and a click on it (on what looks like the desktop) leaves it below.
    const POINT inside{W / 2, H / 2};
    ASSERT_EQ(WindowFromPoint(inside), layer);
    const auto click_layer = [&] {
        INPUT click[3] = {};
        for (INPUT& input : click)
            input.type = INPUT_MOUSE;
        click[0].mi.dx = inside.x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
        click[0].mi.dy = inside.y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
        click[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        click[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        click[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
        ASSERT_EQ(SendInput(3, click, sizeof(INPUT)), 3u);
    };
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"before activated", [&] { SetForegroundWindow(before); }},
        {"after activated", [&] { SetForegroundWindow(after); }},
        {"the active window minimized", [&] { ShowWindow(window_at(100), SW_MINIMIZE); }},
        {"the active window closed", [&] { DestroyWindow(window_at(100)); }},
        {"another window minimized and restored",
         [&] {
             ShowWindow(before, SW_MINIMIZE);
             ShowWindow(before, SW_RESTORE);
         }},
        {"the layer clicked", click_layer},
        // What a taskbar does with its button, had it one.
        {"the layer activated", [&] { SetForegroundWindow(layer); }},
        {"the layer brought to the top", [&] { BringWindowToTop(layer); }},
        {"the layer started again", [&] { live.start(scene("void", 5, epoch_seconds())); }},
    };
    for (const auto& [change, make] : changes) {
        make();
        for (int i = 0; i < 5; ++i)
            live.frame();  // handles the window messages of this thread
        EXPECT_NE(GetForegroundWindow(), layer) << change;
        EXPECT_NE(GetFocus(), layer) << change;
        EXPECT_TRUE(above(before, layer)) << change;
        EXPECT_TRUE(above(after, layer)) << change;
        EXPECT_TRUE(IsWindowVisible(layer)) << change;
        // No taskbar button: a tool window, and owned (Wine's taskbar looks only at the owner).
        const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(layer, GWL_EXSTYLE));
        EXPECT_EQ(ex_style & (WS_EX_TOOLWINDOW | WS_EX_APPWINDOW),
                  static_cast<DWORD>(WS_EX_TOOLWINDOW))
            << change;
        EXPECT_NE(GetWindow(layer, GW_OWNER), nullptr) << change;
    }
}

// The window the layer was put into can go while the layer's own window lives on elsewhere (the
// shell moved it before destroying its own): the layer is lost all the same.
TEST_F(LiveTest, IsUnhealthyOnceItsLayerIsGoneThoughItsWindowLives) {
    HWND layer = progman_layer();
    Live live(W, H);
    live.start(scene("chrome", 5, epoch_seconds()));
    HWND elsewhere = shell.top(L"Elsewhere");
    SetParent(handle(live.hwnd()), elsewhere);
    DestroyWindow(layer);
    ASSERT_TRUE(IsWindow(handle(live.hwnd())));
    EXPECT_FALSE(live.healthy());
    live.close();
}

TEST_F(LiveTest, ALayerAtTheBottomIsUnhealthyOnceADesktopWindowAppears) {
    Live live(W, H);
    live.start(scene("spectrum", 9, epoch_seconds()));
    live.frame();
    EXPECT_TRUE(live.healthy());

    // The shell starts: the main loop replaces an unhealthy layer, and the new one goes into it.
    HWND layer = progman_layer();
    EXPECT_FALSE(live.healthy());
    live.close();
    Live behind_icons(W, H);
    behind_icons.start(scene("spectrum", 9, epoch_seconds()));
    EXPECT_EQ(behind_icons.parent(), layer);
    EXPECT_TRUE(behind_icons.healthy());
}

TEST_F(LiveTest, ASecondLayerAfterAClosedOneWorks) {
    HWND layer = progman_layer();
    {
        Live first(W, H);
        first.start(scene("void", 2, epoch_seconds()));
        first.frame();
        first.close();
    }
    Live second(W, H);
    second.start(scene("void", 2, epoch_seconds()));
    second.frame();
    EXPECT_TRUE(second.healthy());
    EXPECT_EQ(second.parent(), layer);
}

}  // namespace
}  // namespace lumivane
