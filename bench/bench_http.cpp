// Requests per second of the local HTTP interface over real connections: /api/state and a
// thumbnail, from 1 and from 16 clients at once, each beside a minimal server built from the same
// socket code that answers every request with a fixed 200. The ratio shows what the routes cost
// beyond the connection, the thread and the request parsing every answer pays for.
// Run by tools/bench, or by hand: build/bench/bench/bench_http.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "lumivane/base/os.h"
#include "lumivane/base/socket.h"
#include "lumivane/core/app.h"
#include "lumivane/core/folders.h"
#include "lumivane/interface/server.h"
#include "bench/http_history.h"

namespace lumivane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto ROUND = std::chrono::milliseconds(800);
constexpr int ROUNDS = 3;  // the best of these, alternating the two servers, to damp the noise

// One request and its whole answer; returns the answer's size.
std::size_t request(std::uint16_t port, const std::string& bytes) {
    const Socket s = Socket::connect("127.0.0.1", port);
    s.write(bytes);
    std::array<char, 65536> buffer;
    std::size_t total = 0;
    while (const std::size_t n = s.read(buffer))
        total += n;
    return total;
}

// Requests per second that `clients` clients, each sending one request after the other, get
// answered within ROUND.
double rate(std::uint16_t port, const std::string& bytes, int clients) {
    std::atomic<long> done{0};
    const Clock::time_point end = Clock::now() + ROUND;
    const Clock::time_point begin = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&] {
            while (Clock::now() < end) {
                if (request(port, bytes) == 0)
                    std::abort();  // an unanswered request: the benchmark measures nothing
                ++done;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    return static_cast<double>(done) / std::chrono::duration<double>(Clock::now() - begin).count();
}

void run() {
    const fs::path root =
        fs::temp_directory_path() / ("lumivane-bench-http-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "ui");
    ::setenv("LOCALAPPDATA", (root / "local").c_str(), 1);
    ::setenv("USERPROFILE", (root / "home").c_str(), 1);
    set_up_folders();
    write_file_atomically(root / "ui" / "index.html", "<p>__TOKEN__</p>");

    App app;
    const std::string id = seed_history(app);

    UIServer server(app, root / "ui");
    server.start();
    HttpServer fixed("127.0.0.1", 0, [](Exchange& exchange) {
        exchange.write(answer_text(200, "{\"ok\": true}", "application/json"));
    });
    fixed.start();

    const auto get = [&](const std::string& target, std::uint16_t port) {
        return "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
               "\r\nX-Token: " + server.token + "\r\n\r\n";
    };
    struct Route {
        const char* name;
        std::string target;
    };
    const Route routes[] = {
        {"/api/state", "/api/state"},
        {"thumbnail", "/thumb/" + id + ".jpg?t=" + server.token},
        {"/api/history", "/api/history"},
    };
    // Warm up both servers (threads, caches, the file system) before measuring.
    rate(fixed.port(), get("/api/state", fixed.port()), 4);
    rate(server.port, get("/api/state", server.port), 4);

    std::printf("%-14s %8s %14s %14s %8s %12s\n", "route", "clients", "fixed req/s", "route req/s",
                "ratio", "answer bytes");
    for (const Route& route : routes) {
        const std::string ours = get(route.target, server.port);
        const std::string theirs = get(route.target, fixed.port());
        for (const int clients : {1, 16}) {
            double best_fixed = 0, best_route = 0;
            for (int round = 0; round < ROUNDS; ++round) {
                best_fixed = std::max(best_fixed, rate(fixed.port(), theirs, clients));
                best_route = std::max(best_route, rate(server.port, ours, clients));
            }
            std::printf("%-14s %8d %14.0f %14.0f %8.2f %12zu\n", route.name, clients, best_fixed,
                        best_route, best_route / best_fixed, request(server.port, ours));
        }
    }
    fs::remove_all(root);
}

}  // namespace
}  // namespace lumivane

int main() {
    lumivane::run();
}
