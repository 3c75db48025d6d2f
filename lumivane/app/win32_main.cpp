#include <windows.h>
// shellapi.h needs the types of windows.h
#include <shellapi.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "lumivane/app/main.h"
#include "lumivane/base/clock.h"
#include "lumivane/base/json_value.h"
#include "lumivane/base/log.h"
#include "lumivane/base/os.h"
#include "lumivane/base/system_error.h"
#include "lumivane/base/win32_instance.h"
#include "lumivane/base/win32_process.h"
#include "lumivane/base/win32_text.h"
#include "lumivane/core/app.h"
#include "lumivane/core/autostart.h"
#include "lumivane/core/commands.h"
#include "lumivane/core/folders.h"
#include "lumivane/core/json_files.h"
#include "lumivane/core/layer_pace.h"
#include "lumivane/core/places.h"
#include "lumivane/core/saved_state.h"
#include "lumivane/core/scene_choice.h"
#include "lumivane/core/settings.h"
#include "lumivane/core/settings_command.h"
#include "lumivane/core/stills.h"
#include "lumivane/core/update_check.h"
#include "lumivane/desktop/desktop.h"
#include "lumivane/desktop/live.h"
#include "lumivane/interface/server.h"
#include "lumivane/interface/tray.h"
#include "lumivane/interface/window.h"
#include "lumivane/scene/context.h"
#include "lumivane/version.h"

namespace lumivane {
namespace {

using Clock = std::chrono::steady_clock;

// What a turn rests when no animated layer draws.
constexpr Seconds IDLE_REST{0.25};

// How long the desktop gets to redraw itself with a moving scene's still before its animated
// layer starts.
constexpr Seconds LAYER_PAUSE{1.5};

// A scheduled change that failed (a full disk, a refused wallpaper) is tried again this much
// later: soon enough to follow once the cause is gone, seldom enough to cost nothing meanwhile.
constexpr Seconds RETRY_AFTER{60};

// The tray icon once `run` has started it, for the failure path of `main`.
Tray* started_tray = nullptr;

// Ends the process at once with `status`, also while another thread hangs in a driver or the
// shell, which an orderly exit would wait for.
[[noreturn]] void end_process(unsigned status) {
    TerminateProcess(GetCurrentProcess(), status);
    std::_Exit(static_cast<int>(status));  // not reached
}

// A setting or scene value as the log lines write it: texts as they are, numbers in their
// shortest form, the rest as JSON.
std::string log_text(const Json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_boolean())
        return value.get<bool>() ? "True" : "False";
    if (value.is_null())
        return "None";
    return line_text(value);
}

bool moving(const Json& scene) {
    return truth(member(scene, "moving"));
}

// Whether the scene's interval has run out.
bool due(const Json& scene, const Json& cfg) {
    const Json& started = member(scene, "started");
    return !started.is_number() ||
           epoch_seconds() >= started.get<double>() + interval_hours(cfg) * 3600;
}

// The scene of a history record: its look, seed, start offset and moving flag, started at
// `started`. None when the record cannot be shown (only an edited history.json holds such a
// record), so that "apply" of it does nothing, as for an id that names no record.
std::optional<Json> scene_of(const Json& record, double started) {
    Json scene = {{"family", member(record, "family")},
                  {"seed", member(record, "seed")},
                  {"t", member(record, "t", 0.0)},
                  {"moving", truth(member(record, "moving"))},
                  {"started", started}};
    if (!showable(scene))
        return std::nullopt;
    return scene;
}

// The file manager on `folder`; not waited for.
void show_folder(const std::filesystem::path& folder) {
    CloseHandle(start_process({"explorer", utf8(std::filesystem::absolute(folder))}, 0,
                              "starting the file manager")
                    .handle);
}

// The path of the picture the desktop shows, as the system keeps it; empty when none.
std::wstring shown_wallpaper() {
    wchar_t path[MAX_PATH] = {};
    if (!SystemParametersInfoW(SPI_GETDESKWALLPAPER, MAX_PATH, path, 0))
        return {};
    return path;
}

// Whether the history record `record` names the still at `path`, letter case ignored as the
// file system ignores it.
bool names_still(const Json& record, const std::wstring& path) {
    const Json& still = member(record, "path");
    if (!still.is_string() || path.empty())
        return false;
    const std::wstring text = wide(still.get_ref<const std::string&>());
    return CompareStringOrdinal(text.c_str(), static_cast<int>(text.size()), path.c_str(),
                                static_cast<int>(path.size()), TRUE) == CSTR_EQUAL;
}

// Handles the window messages waiting for this thread's windows.
void handle_messages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// The main loop's rest. A command put on the queue ends it at once, and so do files that come
// into or leave the data folder, where a second start leaves its flag file: looking for a missing
// file costs far more than waiting on this (Wine reads the whole folder to rule out the name in
// other letter case), so the loop looks for the flag file only after a change. The main thread's
// windows get their messages while it rests: the animated layer, shown or hidden, is a child of
// the shell's desktop window, and the shell waits on it when it closes or re-creates that window.
// When the folder cannot be watched, every rest reports a change, and the loop looks at every
// turn.
class LoopWait {
  public:
    explicit LoopWait(const std::filesystem::path& folder)
        : command_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
          folder_(
              FindFirstChangeNotificationW(folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME)) {
        if (!command_)
            raise_last_error("CreateEventW");
        cmds.wake_with([event = command_] { SetEvent(event); });
    }
    LoopWait(const LoopWait&) = delete;
    LoopWait& operator=(const LoopWait&) = delete;
    ~LoopWait() {
        cmds.wake_with(nullptr);
        CloseHandle(command_);
        if (folder_ != INVALID_HANDLE_VALUE)
            FindCloseChangeNotification(folder_);
    }

    // Rests up to `span`, less when a command comes or the folder changes; true when files came
    // or went in the folder since the last rest.
    bool rest(Seconds span) { return wait(span, true); }

    // Rests `span` whatever comes, handling window messages only.
    void pause(Seconds span) { wait(span, false); }

  private:
    bool wait(Seconds span, bool for_work) {
        const bool watched = folder_ != INVALID_HANDLE_VALUE;
        const HANDLE handles[] = {command_, folder_};
        const DWORD count = !for_work ? 0 : watched ? 2 : 1;
        const Clock::time_point end =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(span);
        for (;;) {
            handle_messages();
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
            const DWORD ms = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
            const DWORD woke =
                MsgWaitForMultipleObjectsEx(count, handles, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
            if (woke == WAIT_OBJECT_0 + count && ms > 0)
                continue;  // window messages
            if (count == 2 && woke == WAIT_OBJECT_0 + 1) {
                if (!FindNextChangeNotification(folder_))
                    stop_watching();
                return true;
            }
            if (woke == WAIT_FAILED)  // rest all the same rather than turn without rest
                Sleep(ms);
            return !watched;  // a command, or the time is up
        }
    }

    // A watch the system gives up on is not waited for again: from then on the loop looks at
    // every turn, as when the folder could not be watched at all.
    void stop_watching() {
        FindCloseChangeNotification(folder_);
        folder_ = INVALID_HANDLE_VALUE;
    }

    const HANDLE command_;  // set by each put on the queue
    HANDLE folder_;
};

// The values of one run of the app process, touched on the main thread only.
class Session {
  public:
    Session(App& app, int w, int h, UIServer& server) : app_(app), w_(w), h_(h), server_(server) {}

    // Start-up's first wallpaper: a new scene when none is saved or the saved one is due; else
    // the saved scene stays, its still recorded again when its history record is gone. A failure
    // raises: start-up ends there.
    void first_wallpaper();

    // Turns until "quit".
    void loop();

    // Closes the animated layer, when there is one.
    void close_layer() noexcept {
        if (live_)
            live_->close();
    }

  private:
    bool turn();  // false on "quit"
    void serve_open_flag();
    void carry_out(const Command& command);
    void settings(const Json& body);
    void schedule();
    void apply(const Json& scene);
    void follow(const Json& scene);
    Seconds animate();
    void new_layer();
    void drop_layer() noexcept;
    void agree_with_wallpaper();

    App& app_;
    const int w_, h_;
    UIServer& server_;
    std::unique_ptr<Live> live_;
    LoopWait wait_{DATA};
    bool looping_ = false;
    bool flag_may_exist_ = true;  // a second start may have left one before this one watched
    CoveredDesktop covered_;
    Clock::time_point retry_at_ = Clock::time_point::min();
};

// Runs `step` of the main loop. A failure is logged as `failed` with its trace, and the loop goes
// on: true when the step went through.
template <class Step>
bool attempt(const std::string& failed, Step&& step) noexcept {
    try {
        step();
        return true;
    } catch (...) {
        log.error(failed);
        return false;
    }
}

void Session::first_wallpaper() {
    agree_with_wallpaper();
    const Json scene = *app_.scene();
    if (scene.is_null() || scene.empty() || due(scene, *app_.cfg())) {
        apply(pick_scene(*app_.cfg(), scene));
        return;
    }
    const Json id = app_.current_id();
    if (!truth(id) || !id.is_string() || !app_.store.get(id.get<std::string>())) {
        NewStill still = NewStill::render(app_, scene, w_, h_);
        app_.set_current_id(still.id);
        save(STATE, {{"scene", scene}, {"current_id", still.id}});
        // The wallpaper is not set again: the desktop may show a still that no record names.
        still.keep(shown_wallpaper());
    }
    if (moving(scene)) {
        new_layer();
        live_->start(scene);
    }
}

// A change stopped between setting the wallpaper and saving state.json leaves the file naming the
// scene before: the scene whose still the desktop shows is the current one, started when it was
// recorded. A wallpaper of someone else's is left alone.
void Session::agree_with_wallpaper() {
    const std::wstring shown = shown_wallpaper();
    const Json id = app_.current_id();
    if (const std::optional<Json> current =
            id.is_string() ? app_.store.get(id.get<std::string>()) : std::nullopt;
        current && names_still(*current, shown))
        return;
    for (const Json& record : app_.store.list()) {
        if (!names_still(record, shown))
            continue;
        const Json& created = member(record, "created");
        const std::optional<Json> scene =
            scene_of(record, created.is_number() ? created.get<double>() : epoch_seconds());
        if (!scene)
            return;
        app_.set_scene(*scene);
        app_.set_current_id(record["id"]);
        save(STATE, {{"scene", *scene}, {"current_id", record["id"]}});
        return;
    }
}

// Makes `scene` the one on the desktop: still, history, wallpaper, state file, log line, and the
// animated layer in line with it. When a step before the log line fails, the history, the
// wallpaper and state.json are put back as they were, and the failure raises.
void Session::apply(const Json& scene) {
    const std::shared_ptr<const Json> scene_before = app_.scene();
    const Json id_before = app_.current_id();
    app_.set_scene(scene);
    try {
        NewStill still = NewStill::render(app_, scene, w_, h_);
        app_.set_current_id(still.id);
        const std::wstring wallpaper_before = shown_wallpaper();
        set_static_wallpaper(still.path);
        try {
            save(STATE, {{"scene", scene}, {"current_id", still.id}});
        } catch (...) {
            attempt("cannot put the wallpaper back",
                    [&] { set_static_wallpaper(wallpaper_before); });
            throw;
        }
        still.keep();
    } catch (...) {
        app_.set_scene(*scene_before);
        app_.set_current_id(id_before);
        throw;
    }
    log.info("new " + log_text(scene["family"]) + ' ' + log_text(scene["seed"]) + ' ' +
             (moving(scene) ? "moving" : "still"));
    follow(scene);
}

// The animated layer follows the scene just shown: started on a moving one once the desktop has
// redrawn itself with its still, hidden for a still one. In the main loop a layer that fails is
// logged and closed, and the scene stays shown as its still until the next moving scene makes a
// new layer; in start-up the failure ends the process, as every failure there does.
void Session::follow(const Json& scene) {
    const auto step = [&] {
        if (moving(scene)) {
            wait_.pause(LAYER_PAUSE);
            if (!live_ || !live_->healthy())
                new_layer();
            live_->start(scene);
        } else if (live_) {
            live_->hide();
        }
    };
    if (!looping_)
        step();
    else if (!attempt("desktop layer failed", step))
        drop_layer();
}

void Session::new_layer() {
    drop_layer();
    live_ = std::make_unique<Live>(w_, h_);
}

void Session::drop_layer() noexcept {
    close_layer();
    live_.reset();
}

void Session::loop() {
    looping_ = true;
    covered_ = {};
    while (turn()) {
    }
}

bool Session::turn() {
    if (flag_may_exist_)
        attempt("opening the app window failed", [&] { serve_open_flag(); });
    if (const std::optional<Command> command = cmds.take()) {
        log.info("command " + command->name);
        if (command->name == "quit")
            return false;
        attempt("command " + command->name + " failed", [&] { carry_out(*command); });
        app_.carried_out(command->number);  // a command that failed is done too
    }
    schedule();
    // While the layer draws, its frame pacing is the turn's rest.
    const Seconds rest = moving(*app_.scene()) && live_ ? animate() : IDLE_REST;
    if (wait_.rest(cmds.empty() ? rest : Seconds(0)))
        flag_may_exist_ = true;
    return true;
}

// A second start asks for the window through the flag file. While that start is still writing
// it the file cannot be deleted; the request is then served at a later turn.
void Session::serve_open_flag() {
    flag_may_exist_ = false;
    std::error_code ec;
    if (!std::filesystem::exists(OPEN_FLAG, ec))
        return;
    std::filesystem::remove(OPEN_FLAG, ec);
    if (ec && std::filesystem::exists(OPEN_FLAG)) {
        flag_may_exist_ = true;
        return;
    }
    open_window(server_.url());
}

void Session::carry_out(const Command& command) {
    const std::string& name = command.name;
    if (name == "open_window") {
        open_window(server_.url());
    } else if (name == "next") {
        apply(pick_scene(*app_.cfg(), *app_.scene()));
    } else if (name == "apply") {
        const std::optional<std::string> id = id_text(member(command.body, "id", ""));
        if (const std::optional<Json> record = id ? app_.store.get(*id) : std::nullopt)
            if (const std::optional<Json> scene = scene_of(*record, epoch_seconds()))
                apply(*scene);
    } else if (name == "settings") {
        settings(command.body);
    } else if (name == "open_folder") {
        std::filesystem::create_directories(PICS);
        show_folder(PICS);
    } else if (name == "get_update") {
        shell_open(wide(std::string(SITE) + "/download"));
    }
}

// A "settings" command changes the settings file, the Run value, the settings in memory and, for
// a new mode, the scene, in this order: each step that can fail comes before those it would have
// to undo, and a failure puts back what the steps before it changed. The new scene comes last, as
// `apply` puts back what it changed itself.
void Session::settings(const Json& body) {
    const std::shared_ptr<const Json> before = app_.cfg();
    Json cfg = *before;
    if (body.contains("hours"))
        if (const std::optional<int> hours = interval_from(body["hours"]))
            cfg["hours"] = *hours;
    const std::optional<std::string> mode = mode_from(member(body, "mode"));
    if (mode)
        cfg["mode"] = *mode;
    // The new scene is chosen among the looks enabled before this command.
    const Json choice = cfg;
    if (const std::optional<Json> styles = families_from(member(body, "styles")))
        cfg["styles"] = *styles;
    if (body.contains("pause_covered"))
        cfg["pause_covered"] = truth(body["pause_covered"]);
    const Json scene = *app_.scene();
    const bool new_scene =
        mode && ((*mode == "still" && moving(scene)) || (*mode == "moving" && !moving(scene)));
    const bool autostart = body.contains("autostart");
    const std::optional<RunValue> run_before = autostart ? run_value() : std::nullopt;

    save(CONFIG, cfg);
    bool run_changed = false;
    try {
        if (autostart) {
            set_autostart(truth(body["autostart"]));
            run_changed = true;
        }
        app_.set_cfg(cfg);
        if (new_scene)
            apply(pick_scene(choice, scene));
    } catch (...) {
        app_.set_cfg(*before);
        if (run_changed)
            attempt("cannot put start at sign-in back", [&] { restore_run_value(run_before); });
        attempt("cannot put the settings back", [&] { save(CONFIG, *before); });
        throw;
    }
}

// A new scene once the current one's interval has run out. After a failure the schedule waits
// RETRY_AFTER before it tries again, since the scene stays due.
void Session::schedule() {
    // Held, not copied: a turn allocates nothing while the layer draws.
    const std::shared_ptr<const Json> scene = app_.scene();
    if (!due(*scene, *app_.cfg()) || Clock::now() < retry_at_)
        return;
    if (!attempt("scheduled change failed", [&] { apply(pick_scene(*app_.cfg(), *scene)); }))
        retry_at_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(RETRY_AFTER);
}

// The animated layer's share of a turn: re-attached when its windows are gone, paused while a
// window covers the desktop, else one frame. Returns what the turn rests: the rest of the frame's
// period, or the covered pause. A layer that fails is logged and closed.
Seconds Session::animate() {
    Seconds rest = IDLE_REST;
    const bool drawn = attempt("desktop layer failed", [&] {
        if (!live_->healthy()) {
            log.info("desktop layer lost, re-attaching");
            new_layer();
            live_->start(*app_.scene());
        }
        const std::shared_ptr<const Json> settings = app_.cfg();
        const Clock::time_point start = Clock::now();
        if (covered_.at(start, truth(member(*settings, "pause_covered")), desktop_covered)) {
            rest = COVERED_PAUSE;
            return;
        }
        live_->frame();
        rest = frame_rest(frames_per_second(*settings), Clock::now() - start);
    });
    if (!drawn)
        drop_layer();
    return rest;
}

}  // namespace

void run() {
    dpi_aware();
    log_to_app_file(DATA / "lumivane.log");
    const bool first_run = !std::filesystem::exists(CONFIG);
    // The application state and the server live as long as the process: the HTTP and update
    // threads use them until it ends.
    App& app = *new App;
    // What a change stopped by a kill or a power cut may have left behind.
    remove_temporary_file(CONFIG);
    remove_temporary_file(STATE);
    app.store.remove_stray_thumbnails();
    remove_stray_stills(app.store, shown_wallpaper());
    save(CONFIG, *app.cfg());
    // A Run key the user may not write leaves start at sign-in off, and the program runs all the
    // same: the switch on its page tells the truth.
    if (first_run && !autostart_on())
        attempt("start at sign-in cannot be set", [] { set_autostart(true); });
    const auto [w, h] = screen_size();
    // OpenGL is tried once before any other thread of ours touches the display. Under Wine a
    // driver that fails to load can leave the display connection locked, and a thread that meets
    // it while another thread made the attempt hangs there for good, this one included; tried
    // alone, the failure ends start-up at once, before the tray icon shows.
    OffscreenContext().release();

    Tray& tray = *new Tray;
    tray.start();
    started_tray = &tray;
    UIServer& server = *new UIServer(app);
    server.start();
    start_detached([&app] { background_checks(app); });

    const Json cfg = *app.cfg();
    log.info("start " + std::string(VERSION) + ' ' + std::to_string(w) + 'x' + std::to_string(h) +
             " mode=" + log_text(member(cfg, "mode")) + " hours=" + log_text(member(cfg, "hours")));

    Session session(app, w, h, server);
    session.first_wallpaper();
    if (first_run)
        open_window(server.url());
    session.loop();

    session.close_layer();
    const bool tray_ended = tray.stop();
    log.info("stopped");
    if (!tray_ended)
        end_process(0);
}

void main(const std::vector<std::string>& args) {
    if (args.size() > 2 && args[1] == "--ui") {
        window::run(args[2], DATA);
        return;
    }
    if (!first_instance(L"Local\\LumivaneAppMutex")) {
        write_file(OPEN_FLAG, "1");  // what was there is replaced
        return;
    }
    try {
        run();
    } catch (...) {
        log.error("crashed");
        if (started_tray)
            started_tray->stop();
        // The HTTP and update threads still run, and the tray thread may hang in a driver: end
        // without tearing anything down under them and without waiting for any of them.
        end_process(1);
    }
}

}  // namespace lumivane
