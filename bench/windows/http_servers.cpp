// The servers that bench_http.sh measures under Wine, one a run:
//   http_servers ui OUT STOP     the program's own server, serving a history of 31 wallpapers
//   http_servers floor OUT STOP  a minimal Winsock server that answers every request with a fixed
//                                200 from threads started once: the floor that Wine itself sets
// Each writes a line to the file OUT once it listens ("<port> <token> <thumbnail id>", the floor
// its port alone) and serves until the file STOP exists.
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "bench/http_history.h"
#include "lumivane/base/os.h"
#include "lumivane/core/app.h"
#include "lumivane/core/folders.h"
#include "lumivane/interface/server.h"

namespace fs = std::filesystem;
using namespace lumivane;

namespace {

constexpr int FLOOR_THREADS = 8;

void wait_for(const fs::path& stop) {
    while (!fs::exists(stop))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Reads a request's head, answers, ends its side and waits for the client's end: what every
// HTTP/1.0 server must do for a connection, and nothing more.
DWORD WINAPI answer_forever(void* param) {
    static constexpr std::string_view ANSWER =
        "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n\r\n"
        "{\"ok\": true}";
    const auto listener = reinterpret_cast<SOCKET>(param);
    char buffer[8192];
    for (;;) {
        const SOCKET s = accept(listener, nullptr, nullptr);
        if (s == INVALID_SOCKET)
            continue;
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos) {
            const int n = recv(s, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        send(s, ANSWER.data(), static_cast<int>(ANSWER.size()), 0);
        shutdown(s, SD_SEND);
        while (recv(s, buffer, sizeof buffer, 0) > 0) {
        }
        closesocket(s);
    }
}

std::string serve_floor() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof at;
    if (bind(listener, reinterpret_cast<sockaddr*>(&at), size) != 0 ||
        listen(listener, SOMAXCONN) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
        std::fprintf(stderr, "the floor server cannot listen: %d\n", WSAGetLastError());
        std::exit(1);
    }
    for (int i = 0; i < FLOOR_THREADS; ++i)
        CloseHandle(CreateThread(nullptr, 0, answer_forever, reinterpret_cast<void*>(listener), 0,
                                 nullptr));
    return std::to_string(ntohs(at.sin_port));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: http_servers ui|floor OUT STOP\n");
        return 2;
    }
    const std::string_view role = argv[1];
    const fs::path out = path_from_utf8(argv[2]);
    const fs::path stop = path_from_utf8(argv[3]);
    if (role == "floor") {
        write_file_atomically(out, serve_floor() + "\n");
        wait_for(stop);
        return 0;
    }
    const fs::path root = fs::absolute("http_servers");
    fs::remove_all(root);
    _wputenv_s(L"LOCALAPPDATA", (root / "local").c_str());
    _wputenv_s(L"USERPROFILE", (root / "home").c_str());
    set_up_folders();
    write_file_atomically(root / "index.html", "<p>__TOKEN__</p>");
    App app;
    const std::string id = seed_history(app);
    UIServer server(app, root);
    server.start();
    write_file_atomically(out, std::to_string(server.port) + " " + server.token + " " + id + "\n");
    wait_for(stop);
    return 0;
}
