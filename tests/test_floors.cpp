// The program's folders are floors, from the ground up: base, scene, desktop, core, interface, app.
// A unit includes headers of its own floor and of those below it, never of a floor above: every
// library exports the whole source root, so nothing but this test keeps the order.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::array<const char*, 6> FLOORS = {"base", "scene",     "desktop",
                                               "core", "interface", "app"};

// The floor of a folder under lumivane/; the files at its top (version.h) are on the ground floor,
// and a folder that is no floor (the page's ui/) holds no code.
int floor_of(const std::string& folder) {
    const auto at = std::find(FLOORS.begin(), FLOORS.end(), folder);
    return at == FLOORS.end() ? 0 : static_cast<int>(at - FLOORS.begin());
}

// "unit: includes lumivane/<floor>/header" for every include of a floor above the unit's own, in
// the C++ files under `root` (a folder laid out as lumivane/ is).
std::vector<std::string> upward_includes(const fs::path& root) {
    static const std::regex INCLUDE(R"(^\s*#\s*include\s*"lumivane/([a-z_]+)/[^"]*")");
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const fs::path& file = entry.path();
        if (!entry.is_regular_file() || (file.extension() != ".h" && file.extension() != ".cpp"))
            continue;
        const fs::path relative = file.lexically_relative(root);
        const int own = std::distance(relative.begin(), relative.end()) > 1
                            ? floor_of(relative.begin()->string())
                            : 0;
        std::ifstream in(file);
        std::smatch match;
        for (std::string line; std::getline(in, line);) {
            if (std::regex_search(line, match, INCLUDE) && floor_of(match[1]) > own)
                found.push_back(relative.generic_string() + ": includes " +
                                line.substr(line.find('"')));
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST(Floors, NoUnitIncludesAFloorAboveItsOwn) {
    EXPECT_EQ(upward_includes(fs::path(LUMIVANE_SOURCE_DIR) / "lumivane"),
              std::vector<std::string>{});
}

TEST(Floors, AnIncludeOfAFloorAboveIsFound) {
    const fs::path root = fs::path(LUMIVANE_TEST_OUT) / "floors";
    fs::remove_all(root);
    const auto write = [&](const char* name, const char* text) {
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name) << text;
    };
    write("version.h", "#pragma once\n");
    write("base/log.cpp", "#include \"lumivane/base/log.h\"\n#include \"lumivane/version.h\"\n");
    write("scene/renderer.cpp", "#include \"lumivane/base/log.h\"\n");
    write("core/app.h",
          "#include \"lumivane/scene/gl.h\"\n  #  include \"lumivane/interface/server.h\"\n");
    write("desktop/live.cpp",
          "// #include \"lumivane/app/main.h\" is no include\n"
          "#include \"lumivane/core/places.h\"\n");
    write("app/main.cpp",
          "#include \"lumivane/interface/tray.h\"\n#include \"lumivane/desktop/live.h\"\n");
    write("ui/page.js", "#include \"lumivane/app/main.h\"\n");
    EXPECT_EQ(upward_includes(root),
              (std::vector<std::string>{"core/app.h: includes \"lumivane/interface/server.h\"",
                                        "desktop/live.cpp: includes \"lumivane/core/places.h\""}));
}

}  // namespace
