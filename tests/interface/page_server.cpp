// The real UIServer behind the app window's page, for the browser test (tests/page/).
//
//   page_server WORK_DIR UI_DIR VERSION_ADDRESS
//
// Makes a fresh data folder in WORK_DIR with a seeded history (rendered thumbnails, a favourite,
// a current scene), creates App (asking VERSION_ADDRESS for updates) and a UIServer on UI_DIR,
// prints the page's address on one line and then answers one line per request on stdin:
//   commands  the commands taken off the queue since the last ask, as one JSON array of
//             {"name", "body"}; while the stand-in for the main loop is held, this takes them
//   history   the records of history.json, on one line
//   run MS    the stand-in for the main loop carries out every command from now on, MS
//             milliseconds after taking it: a real change of wallpaper, rendered at 1920 x 1080,
//             for "next", "apply" and a switch of mode that needs one; the settings as the loop
//             sets them (start at sign-in exists only on Windows and stays off)
//   hold      the stand-in leaves the queue alone again, once the command in hand is done
//   changes   the stand-in's own time for each change of wallpaper since the last ask, from
//             taking the command to the new id in the state, as [{"id", "ms"}]
//   quit      ends the process, and the server with it
// Anything that goes wrong is printed to stderr and ends it with status 1.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "lumivane/base/clock.h"
#include "lumivane/base/image.h"
#include "lumivane/base/json_text.h"
#include "lumivane/base/json_value.h"
#include "lumivane/base/os.h"
#include "lumivane/core/app.h"
#include "lumivane/core/commands.h"
#include "lumivane/core/folders.h"
#include "lumivane/core/json_files.h"
#include "lumivane/core/scene_choice.h"
#include "lumivane/core/settings_command.h"
#include "lumivane/core/stills.h"
#include "lumivane/interface/server.h"
#include "lumivane/scene/snapshot.h"

namespace fs = std::filesystem;
using namespace lumivane;
using Clock = std::chrono::steady_clock;

namespace {

struct Seed {
    const char* id;
    const char* family;
    int seed;
    bool moving;
    bool favorite;
    double hours_ago;
};

// Newest first, as the store keeps them; the first is on the desktop.
constexpr Seed HISTORY[] = {
    {"a1c0ffee0001", "aura", 1, true, false, 1.5},
    {"b2c0ffee0002", "void", 2, false, true, 9},
    {"c3c0ffee0003", "spectrum", 1, true, false, 17},
    {"d4c0ffee0004", "blocks", 2, false, false, 25},
    {"e5c0ffee0005", "chrome", 1, false, false, 33},
    {"f6c0ffee0006", "aura", 3, false, false, 41},
};

// The screen the stand-in renders its stills for.
constexpr int SCREEN_W = 1920, SCREEN_H = 1080;

void set_env(const char* name, const fs::path& value) {
    setenv(name, value.c_str(), 1);
}

// history.json, config.json and state.json as an earlier run would have left them, with a
// thumbnail rendered for every record.
void seed_data_folder(const fs::path& work) {
    fs::remove_all(work);
    set_env("LOCALAPPDATA", work / "local");
    set_env("USERPROFILE", work / "home");
    set_up_folders();

    const double now = epoch_seconds();
    Json records = Json::array();
    fs::create_directories(DATA / "thumbs");
    for (const Seed& s : HISTORY) {
        write_jpeg(DATA / "thumbs" / (std::string(s.id) + ".jpg"),
                   snapshot(s.family, s.seed, 640, 360, 2.0), THUMB_QUALITY);
        records.push_back({{"id", s.id},
                           {"family", s.family},
                           {"seed", s.seed},
                           {"t", 2.0},
                           {"moving", s.moving},
                           {"created", now - s.hours_ago * 3600},
                           {"favorite", s.favorite},
                           {"path", utf8(PICS / (std::string(s.id) + ".jpg"))}});
    }
    save(DATA / "history.json", records);

    const Seed& current = HISTORY[0];
    save(STATE, {{"scene",
                  {{"family", current.family},
                   {"seed", current.seed},
                   {"moving", current.moving},
                   {"t", 2.0},
                   {"started", now - current.hours_ago * 3600}}},
                 {"current_id", current.id}});
}

// Stands in for the program's main loop: takes the commands off the queue and carries them out
// the way the loop does, on a thread of its own, while the test has it run.
class StandIn {
  public:
    explicit StandIn(App& app) : app_(app), thread_([this] { loop(); }) {}

    void run(std::chrono::milliseconds delay) {
        const std::lock_guard hold(lock_);
        delay_ = delay;
        running_ = true;
        changed_.notify_all();
    }

    void hold() {
        std::unique_lock hold(lock_);
        running_ = false;
        changed_.wait(hold, [this] { return !busy_; });
    }

    // The commands taken since the last call; while held, those on the queue.
    Json taken() {
        const std::lock_guard hold(lock_);
        if (!running_)
            while (auto command = cmds.take())
                taken_.push_back({{"name", command->name}, {"body", command->body}});
        return std::exchange(taken_, Json::array());
    }

    Json changes() {
        const std::lock_guard hold(lock_);
        return std::exchange(changes_, Json::array());
    }

  private:
    void loop() {
        for (;;) {
            std::chrono::milliseconds delay;
            std::optional<Command> command;
            {
                std::unique_lock hold(lock_);
                changed_.wait(hold, [this] { return running_; });
                command = cmds.take();
                busy_ = command.has_value();
                delay = delay_;
                if (command)
                    taken_.push_back({{"name", command->name}, {"body", command->body}});
            }
            if (!command) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            const Clock::time_point taken_at = Clock::now();
            std::this_thread::sleep_for(delay);
            try {
                carry_out(*command, taken_at);
            } catch (const std::exception& e) {
                std::cerr << "page_server: " << command->name << ": " << e.what() << '\n';
                std::_Exit(1);
            }
            app_.carried_out(command->number);
            const std::lock_guard hold(lock_);
            busy_ = false;
            changed_.notify_all();
        }
    }

    void carry_out(const Command& command, Clock::time_point taken_at) {
        const Json& body = command.body;
        const Json scene = *app_.scene();
        if (command.name == "next") {
            show(pick_scene(*app_.cfg(), scene), taken_at);
        } else if (command.name == "apply") {
            const std::optional<std::string> id = id_text(body.value("id", Json("")));
            if (const std::optional<Json> record = id ? app_.store.get(*id) : std::nullopt)
                show({{"family", record->value("family", Json())},
                      {"seed", record->value("seed", Json())},
                      {"t", record->value("t", Json(0.0))},
                      {"moving", truth(record->value("moving", Json()))},
                      {"started", epoch_seconds()}},
                     taken_at);
        } else if (command.name == "settings") {
            settings(body);
            const std::optional<std::string> mode = mode_from(body.value("mode", Json()));
            const bool moving = scene.is_object() && truth(scene.value("moving", Json()));
            if ((mode == "still" && moving) || (mode == "moving" && !moving))
                show(pick_scene(*app_.cfg(), scene), taken_at);
        }
    }

    // Each setting of the body the way the main loop reads it; start at sign-in stays off here.
    void settings(const Json& body) {
        for (const auto& [key, value] : body.items()) {
            std::optional<Json> setting;
            if (key == "hours") {
                if (const auto hours = interval_from(value))
                    setting = *hours;
            } else if (key == "mode") {
                if (const auto mode = mode_from(value))
                    setting = *mode;
            } else if (key == "styles") {
                setting = families_from(value);
            } else if (key == "pause_covered") {
                setting = truth(value);
            }
            if (setting)
                app_.set_cfg(key, *setting);
        }
    }

    // A change of wallpaper as the loop makes it, less the desktop: the scene, its still and
    // history record, the new id, the state file.
    void show(const Json& scene, Clock::time_point taken_at) {
        app_.set_scene(scene);
        const std::string id = render_still(app_, scene, SCREEN_W, SCREEN_H).second;
        app_.set_current_id(id);
        const double ms =
            std::chrono::duration<double, std::milli>(Clock::now() - taken_at).count();
        save(STATE, {{"scene", scene}, {"current_id", id}});
        const std::lock_guard hold(lock_);
        changes_.push_back({{"id", id}, {"ms", ms}});
    }

    App& app_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool running_ = false;
    bool busy_ = false;
    std::chrono::milliseconds delay_{0};
    Json taken_ = Json::array();
    Json changes_ = Json::array();
    std::thread thread_;  // last: it starts on the members above
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: page_server WORK_DIR UI_DIR VERSION_ADDRESS\n";
        return 2;
    }
    try {
        seed_data_folder(fs::absolute(argv[1]));
        App app(argv[3]);
        UIServer server(app, fs::absolute(argv[2]));
        server.start();
        // Like the server's threads, it ends with the process.
        StandIn& loop = *new StandIn(app);
        std::cout << server.url() << std::endl;

        std::string line;
        while (std::getline(std::cin, line)) {
            if (line == "commands") {
                std::cout << line_text(loop.taken()) << std::endl;
            } else if (line == "history") {
                std::cout << line_text(load(app.store.path, nullptr)) << std::endl;
            } else if (line.starts_with("run ")) {
                loop.run(std::chrono::milliseconds(std::stoi(line.substr(4))));
                std::cout << line_text({{"ok", true}}) << std::endl;
            } else if (line == "hold") {
                loop.hold();
                std::cout << line_text({{"ok", true}}) << std::endl;
            } else if (line == "changes") {
                std::cout << line_text(loop.changes()) << std::endl;
            } else if (line == "quit") {
                break;
            } else {
                std::cout << line_text({{"error", "unknown request"}}) << std::endl;
            }
        }
        // The server's threads are detached and end with the process, as in the program.
        std::fflush(stdout);
        std::_Exit(0);
    } catch (const std::exception& e) {
        std::cerr << "page_server: " << e.what() << '\n';
        return 1;
    }
}
