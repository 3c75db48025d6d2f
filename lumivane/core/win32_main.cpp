#include <windows.h>
// shellapi.h needs the types of windows.h
#include <shellapi.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "lumivane/base/clock.h"
#include "lumivane/base/json_value.h"
#include "lumivane/base/log.h"
#include "lumivane/base/os.h"
#include "lumivane/base/win32_text.h"
#include "lumivane/core/app.h"
#include "lumivane/core/autostart.h"
#include "lumivane/core/commands.h"
#include "lumivane/core/folders.h"
#include "lumivane/core/json_files.h"
#include "lumivane/core/main.h"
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
#include "lumivane/version.h"

namespace lumivane {
namespace {

using Seconds = std::chrono::duration<double>;

// The tray icon once `run` has started it, for the failure path of `main`.
Tray* started_tray = nullptr;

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

Json member(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? Json() : *it;
}

bool moving(const Json& scene) {
    return scene.is_object() && truth(member(scene, "moving"));
}

// Frames per second of the animated layer: the setting when it is a number above 0, else the
// default.
double fps(const Json& cfg) {
    const Json value = member(cfg, "fps");
    return value.is_number() && value.get<double>() > 0 ? value.get<double>()
                                                        : DEFAULTS["fps"].get<double>();
}

// Whether the scene's interval has run out.
bool due(const Json& scene, const Json& cfg) {
    const Json started = member(scene, "started");
    return !started.is_number() ||
           epoch_seconds() >= started.get<double>() + interval_hours(cfg) * 3600;
}

// A scene that "apply" rebuilds from a history record: its look, seed, start offset and moving
// flag, started now. None when the record cannot be shown (only an edited history.json holds
// such a record), so that "apply" of it does nothing, as for an id that names no record.
std::optional<Json> scene_of(const Json& record) {
    Json scene = {{"family", member(record, "family")},
                  {"seed", member(record, "seed")},
                  {"t", record.contains("t") ? record["t"] : Json(0.0)},
                  {"moving", truth(member(record, "moving"))},
                  {"started", epoch_seconds()}};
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

// Whether files came into or left a folder. Looking for a missing file costs far more than
// waiting on this (Wine reads the whole folder to rule out the name in other letter case), so the
// loop looks for the flag file only after a change. When the folder cannot be watched every wait
// reports a change, and the loop looks at every turn.
class FolderChanges {
  public:
    explicit FolderChanges(const std::filesystem::path& folder)
        : handle_(FindFirstChangeNotificationW(folder.c_str(), FALSE,
                                               FILE_NOTIFY_CHANGE_FILE_NAME)) {}
    FolderChanges(const FolderChanges&) = delete;
    FolderChanges& operator=(const FolderChanges&) = delete;
    ~FolderChanges() {
        if (handle_ != INVALID_HANDLE_VALUE)
            FindCloseChangeNotification(handle_);
    }

    // Waits up to `span` for a change; true when there was one since the last call.
    bool wait(Seconds span) {
        const auto ms = static_cast<DWORD>(span.count() * 1000);
        if (handle_ == INVALID_HANDLE_VALUE) {
            Sleep(ms);
            return true;
        }
        if (WaitForSingleObject(handle_, ms) != WAIT_OBJECT_0)
            return false;
        FindNextChangeNotification(handle_);
        return true;
    }

  private:
    const HANDLE handle_;
};

// The values of one run of the app process, touched on the main thread only.
class Session {
  public:
    Session(App& app, int w, int h, UIServer& server) : app_(app), w_(w), h_(h), server_(server) {}

    // Start-up's first wallpaper: a new scene when none is saved or the saved one is due; else
    // the saved scene stays, its still recorded again when its history record is gone.
    void first_wallpaper();

    // Makes `scene` the one on the desktop: still, history, wallpaper, state file, log line, and
    // the animated layer in line with it.
    void apply(const Json& scene);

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
    void animate();
    void new_layer();

    App& app_;
    const int w_, h_;
    UIServer& server_;
    std::unique_ptr<Live> live_;
    FolderChanges data_changes_{DATA};
    bool flag_may_exist_ = true;  // a second start may have left one before this one watched
    bool covered_ = false;
    std::chrono::steady_clock::time_point checked_{};
};

void Session::first_wallpaper() {
    const Json scene = *app_.scene();
    if (scene.is_null() || scene.empty() || due(scene, *app_.cfg())) {
        apply(pick_scene(*app_.cfg(), scene));
        return;
    }
    const Json id = app_.current_id();
    if (!truth(id) || !id.is_string() || !app_.store.get(id.get<std::string>())) {
        const std::string new_id = render_still(app_, scene, w_, h_).second;
        app_.set_current_id(new_id);
        save(STATE, {{"scene", scene}, {"current_id", new_id}});
    }
    if (moving(scene)) {
        new_layer();
        live_->start(scene);
    }
}

void Session::apply(const Json& scene) {
    app_.set_scene(scene);
    const auto [path, id] = render_still(app_, scene, w_, h_);
    app_.set_current_id(id);
    set_static_wallpaper(path);
    save(STATE, {{"scene", scene}, {"current_id", id}});
    log.info("new " + log_text(scene["family"]) + ' ' + log_text(scene["seed"]) + ' ' +
             (moving(scene) ? "moving" : "still"));
    if (moving(scene)) {
        // The desktop redraws itself with the new wallpaper first.
        std::this_thread::sleep_for(Seconds(1.5));
        if (!live_ || !live_->healthy())
            new_layer();
        live_->start(scene);
    } else if (live_) {
        live_->hide();
    }
}

void Session::new_layer() {
    if (live_)
        live_->close();
    live_.reset();
    live_ = std::make_unique<Live>(w_, h_);
}

void Session::loop() {
    covered_ = false;
    checked_ = {};
    while (turn()) {
    }
}

bool Session::turn() {
    if (flag_may_exist_)
        serve_open_flag();
    if (const std::optional<Command> command = cmds.take()) {
        log.info("command " + command->name);
        if (command->name == "quit")
            return false;
        carry_out(*command);
        app_.carried_out(command->number);
    }
    // Held, not copied: a turn allocates nothing while the layer draws.
    if (const std::shared_ptr<const Json> scene = app_.scene(); due(*scene, *app_.cfg()))
        apply(pick_scene(*app_.cfg(), *scene));
    // While the layer draws, its frame pacing is the turn's rest.
    const bool drawing = moving(*app_.scene()) && live_;
    if (drawing)
        animate();
    if (data_changes_.wait(drawing ? Seconds(0) : Seconds(0.25)))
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
        const std::optional<std::string> id = id_text(command.body.value("id", Json("")));
        if (const std::optional<Json> record = id ? app_.store.get(*id) : std::nullopt)
            if (const std::optional<Json> scene = scene_of(*record))
                apply(*scene);
    } else if (name == "settings") {
        settings(command.body);
    } else if (name == "open_folder") {
        std::filesystem::create_directories(PICS);
        show_folder(PICS);
    } else if (name == "get_update") {
        const std::wstring address = wide(std::string(SITE) + "/download");
        ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
}

void Session::settings(const Json& body) {
    if (body.contains("hours"))
        if (const std::optional<int> hours = interval_from(body["hours"]))
            app_.set_cfg("hours", *hours);
    if (const std::optional<std::string> mode = mode_from(member(body, "mode"))) {
        app_.set_cfg("mode", *mode);
        // Chosen among the looks enabled before this command: `styles` changes below.
        const Json scene = *app_.scene();
        if ((*mode == "still" && moving(scene)) || (*mode == "moving" && !moving(scene)))
            apply(pick_scene(*app_.cfg(), scene));
    }
    if (const std::optional<Json> styles = styles_from(member(body, "styles")))
        app_.set_cfg("styles", *styles);
    if (body.contains("pause_covered"))
        app_.set_cfg("pause_covered", truth(body["pause_covered"]));
    if (body.contains("autostart"))
        set_autostart(truth(body["autostart"]));
    save(CONFIG, *app_.cfg());
}

// The animated layer's share of a turn: re-attached when its windows are gone, paused while a
// window covers the desktop, else one frame paced at the set frame rate.
void Session::animate() {
    if (!live_->healthy()) {
        log.info("desktop layer lost, re-attaching");
        new_layer();
        live_->start(*app_.scene());
    }
    const std::shared_ptr<const Json> settings = app_.cfg();
    const Json& cfg = *settings;
    const auto now = std::chrono::steady_clock::now();
    if (now - checked_ > Seconds(0.5)) {
        covered_ = truth(member(cfg, "pause_covered")) && desktop_covered();
        checked_ = now;
    }
    if (covered_) {
        std::this_thread::sleep_for(Seconds(0.5));
        live_->glfw.glfwPollEvents();
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    live_->frame();
    const Seconds rest = Seconds(1 / fps(cfg)) - (std::chrono::steady_clock::now() - start);
    if (rest > Seconds(0))
        std::this_thread::sleep_for(rest);
}

}  // namespace

void run() {
    dpi_aware();
    log_to_app_file(DATA / "lumivane.log");
    const bool first_run = !std::filesystem::exists(CONFIG);
    // The application state and the server live as long as the process: the HTTP and update
    // threads use them until it ends.
    App& app = *new App;
    save(CONFIG, *app.cfg());
    if (first_run && !autostart_on())
        set_autostart(true);
    const auto [w, h] = screen_size();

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
    tray.stop();
    log.info("stopped");
}

void main(const std::vector<std::string>& args) {
    if (args.size() > 2 && args[1] == "--ui") {
        window::run(args[2], DATA);
        return;
    }
    CreateMutexW(nullptr, FALSE, L"Local\\LumivaneAppMutex");
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        write_file(OPEN_FLAG, "1");  // what was there is replaced
        return;
    }
    try {
        run();
    } catch (...) {
        log.error("crashed");
        if (started_tray)
            started_tray->stop();
        // The HTTP and update threads still run: end without tearing anything down under them.
        std::_Exit(1);
    }
}

}  // namespace lumivane
