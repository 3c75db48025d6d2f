// The two sides of a flood of the local HTTP interface, for bench/windows/bench_flood.sh:
//   http_flood flood PORT TARGET       sends GET TARGET on new connections as fast as it can and
//                                      never reads an answer, until it is killed; it keeps the
//                                      last HELD connections open
//   http_flood user PORT TOKEN COUNT   asks for /api/state COUNT times, one every PACE, as the app
//                                      window's page does, and prints the median and the longest
//                                      time to the whole answer in seconds, and how many requests
//                                      got no 200 within TIMEOUT
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lumivane/base/socket.h"

namespace lumivane {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t HELD = 256;
constexpr auto PACE = 100ms;
constexpr auto TIMEOUT = 30s;

std::string get(std::uint16_t port, std::string_view target, std::string_view headers) {
    return "GET " + std::string(target) + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\n" + std::string(headers) + "\r\n";
}

[[noreturn]] void flood(std::uint16_t port, std::string_view target) {
    const std::string request = get(port, target, "");
    std::deque<Socket> held;
    for (;;) {
        try {
            Socket s = Socket::connect("127.0.0.1", port);
            s.write(request);
            held.push_back(std::move(s));
        } catch (const std::exception&) {
            // Refused or reset: the server sheds; try again at once.
        }
        if (held.size() > HELD)
            held.pop_front();
    }
}

// Seconds to a whole 200 answer; none when there was another or none.
std::optional<double> ask(std::uint16_t port, const std::string& request) {
    const Clock::time_point begin = Clock::now();
    try {
        const Socket s = Socket::connect("127.0.0.1", port);
        s.set_read_timeout(std::chrono::duration_cast<std::chrono::milliseconds>(TIMEOUT));
        s.write(request);
        std::string answer;
        std::array<char, 16384> buffer;
        while (const std::size_t n = s.read(buffer))
            answer.append(buffer.data(), n);
        if (!answer.starts_with("HTTP/1.0 200 "))
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

int user(std::uint16_t port, std::string_view token, int count) {
    const std::string request = get(port, "/api/state", "X-Token: " + std::string(token) + "\r\n");
    std::vector<double> times;
    int failed = 0;
    for (int i = 0; i < count; ++i) {
        const Clock::time_point next = Clock::now() + PACE;
        if (const std::optional<double> t = ask(port, request))
            times.push_back(*t);
        else
            ++failed;
        std::this_thread::sleep_until(next);
    }
    std::sort(times.begin(), times.end());
    const double median = times.empty() ? 0 : times[(times.size() - 1) / 2];
    const double longest = times.empty() ? 0 : times.back();
    std::printf("%.3f %.3f %d\n", median, longest, failed);
    return 0;
}

}  // namespace
}  // namespace lumivane

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "flood" && argc == 4)
        lumivane::flood(static_cast<std::uint16_t>(std::atoi(argv[2])), argv[3]);
    if (mode == "user" && argc == 5)
        return lumivane::user(static_cast<std::uint16_t>(std::atoi(argv[2])), argv[3],
                              std::atoi(argv[4]));
    std::fprintf(stderr, "usage: http_flood flood PORT TARGET | user PORT TOKEN COUNT\n");
    return 2;
}
