// Arbitrary bytes as the three files the app process reads at start: config.json, state.json and
// history.json, written into a data folder of this run and read by App as start-up reads them.
// The input holds the three files in that order, separated by a line "--" (which no JSON text can
// hold); a file without its part is absent. Whatever the files hold, start-up and the readers of
// what it read must not fail: the settings are written back and read again unchanged, the saved
// scene (or, without one, a scene of our own) can be recorded in the history, and the state, the
// history and the next scene's choice can be made. No file's bytes are lost: what App does not
// read is kept aside.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "lumivane/base/image.h"
#include "lumivane/core/app.h"
#include "lumivane/core/folders.h"
#include "lumivane/core/json_files.h"
#include "lumivane/core/scene_choice.h"
#include "lumivane/core/settings.h"

namespace {

namespace fs = std::filesystem;
using namespace lumivane;

fs::path root;

void remove_root() {
    std::error_code ec;
    fs::remove_all(root, ec);
}

// The next part of `rest`, up to the separator; none when nothing is left.
std::optional<std::string_view> next_part(std::string_view& rest, bool& more) {
    if (!more)
        return std::nullopt;
    static constexpr std::string_view SEPARATOR = "\n--\n";
    const std::size_t end = rest.find(SEPARATOR);
    const std::string_view part = rest.substr(0, end);
    more = end != std::string_view::npos;
    rest.remove_prefix(more ? end + SEPARATOR.size() : rest.size());
    return part;
}

std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void require(bool holds) {
    if (!holds)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A data folder and a home folder of this run, in memory when the system has it.
    std::string pattern = fs::is_directory("/dev/shm")
                              ? "/dev/shm/lumivane-fuzz-XXXXXX"
                              : (fs::temp_directory_path() / "lumivane-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    root = pattern;
    std::atexit(remove_root);
    setenv("LOCALAPPDATA", (root / "local").c_str(), 1);
    setenv("USERPROFILE", (root / "home").c_str(), 1);
    set_up_folders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // What the last input's start kept aside: each start finds only its own.
    for (const auto& entry : fs::directory_iterator(DATA))
        if (entry.path().extension() == ".unreadable")
            fs::remove(entry.path());
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    bool more = true;
    const fs::path files[] = {CONFIG, STATE, DATA / "history.json"};
    std::optional<std::string_view> parts[3];
    for (std::size_t i = 0; i < 3; ++i) {
        parts[i] = next_part(rest, more);
        if (parts[i])
            std::ofstream(files[i], std::ios::binary | std::ios::trunc)
                .write(parts[i]->data(), static_cast<std::streamsize>(parts[i]->size()));
        else
            fs::remove(files[i]);
    }

    App app;
    // No byte of a file is lost: App reads each where it lies, or keeps it aside.
    for (std::size_t i = 0; i < 3; ++i) {
        const fs::path aside = fs::path(files[i]) += ".unreadable";
        if (parts[i])
            require(read_all(fs::exists(files[i]) ? files[i] : aside) == *parts[i]);
        else
            require(!fs::exists(aside));
    }
    const Json cfg = *app.cfg();
    auto key = cfg.begin();
    for (const auto& [name, fallback] : DEFAULTS.items())
        require(key != cfg.end() && (key++).key() == name);
    save(CONFIG, cfg);
    require(load(CONFIG, nullptr) == cfg);

    const Json scene = *app.scene();
    const Json recorded =
        scene.is_null() ? Json{{"family", "aura"}, {"seed", 1}, {"moving", false}} : scene;
    const std::string id = app.store.add(recorded, Image(2, 1), "still.jpg");
    fs::remove(app.thumbs / (id + ".jpg"));
    app.set_current_id(id);

    (void)app.state();
    (void)app.history(true);
    (void)pick_scene(cfg, scene);
    return 0;
}
