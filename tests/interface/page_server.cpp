// The real UIServer behind the app window's page, for the browser test (tests/page/).
//
//   page_server WORK_DIR UI_DIR
//
// Makes a fresh data folder in WORK_DIR with a seeded history (rendered thumbnails, a favourite,
// a current scene), creates App and a UIServer on UI_DIR, prints the page's address on one line
// and then answers one line per request on stdin:
//   commands  the queued commands as one JSON array of {"name", "body"}, taking them off the queue
//   history   the records of history.json, on one line
//   quit      ends the process, and the server with it
// Anything that goes wrong is printed to stderr and ends it with status 1.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "lumivane/base/clock.h"
#include "lumivane/base/image.h"
#include "lumivane/base/json_text.h"
#include "lumivane/base/os.h"
#include "lumivane/core/app.h"
#include "lumivane/core/commands.h"
#include "lumivane/core/folders.h"
#include "lumivane/core/json_files.h"
#include "lumivane/interface/server.h"
#include "lumivane/scene/snapshot.h"

namespace fs = std::filesystem;
using namespace lumivane;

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

Json drain_commands() {
    Json out = Json::array();
    while (auto command = cmds.take())
        out.push_back({{"name", command->name}, {"body", command->body}});
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: page_server WORK_DIR UI_DIR\n";
        return 2;
    }
    try {
        seed_data_folder(fs::absolute(argv[1]));
        App app;
        UIServer server(app, fs::absolute(argv[2]));
        server.start();
        std::cout << server.url() << std::endl;

        std::string line;
        while (std::getline(std::cin, line)) {
            if (line == "commands")
                std::cout << line_text(drain_commands()) << std::endl;
            else if (line == "history")
                std::cout << line_text(load(app.store.path, nullptr)) << std::endl;
            else if (line == "quit")
                break;
            else
                std::cout << line_text({{"error", "unknown request"}}) << std::endl;
        }
        // The server's threads are detached and end with the process, as in the program.
        std::fflush(stdout);
        std::_Exit(0);
    } catch (const std::exception& e) {
        std::cerr << "page_server: " << e.what() << '\n';
        return 1;
    }
}
