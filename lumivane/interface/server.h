// The local HTTP interface behind the app window: a server on 127.0.0.1 at a port the system
// picks, which serves the page, its files, the thumbnails, the state and the history, and hands
// the page's commands to App.command. Everything but the page's own files needs the access token
// drawn for this run; it lives only in memory and leaves the process only in `url` and inside the
// page the server sends. The handler of its requests and their routes are in http_routes.h.
// Binding or listening raises from the constructor; a request whose answer fails is closed
// unanswered (or with what was written), and nothing about requests is logged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "lumivane/base/json_text.h"
#include "lumivane/core/app.h"
#include "lumivane/interface/http_server.h"

namespace lumivane {

// The folder "ui" beside the executable: the page and its assets as they ship.
std::filesystem::path default_ui_dir();

// 24 bytes from the system's cryptographic random source, as 32 characters of URL-safe Base64.
std::string new_token();

class UIServer {
  public:
    // Listening when it returns; connections wait in the queue until `start`.
    explicit UIServer(App& app, std::filesystem::path ui_dir = default_ui_dir());

    // Starts the server's threads, which serve until the server is destroyed (the program keeps it
    // for the life of the process).
    void start() { httpd.start(); }

    // The page's address: "http://127.0.0.1:<port>/?t=<token>".
    std::string url() const;

    App& app;
    const std::string token;
    const std::filesystem::path ui_dir;  // the page and its assets, only ever read
    HttpServer httpd;
    const std::uint16_t port;
};

}  // namespace lumivane
