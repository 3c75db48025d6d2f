#include "lumivane/interface/http_server.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

#include "lumivane/base/os.h"
#include "lumivane/version.h"

namespace lumivane {
namespace {

using namespace std::chrono_literals;

// After the answer we wait for the client to end its side, which it does once it has read
// everything: closing earlier, with bytes of its request still unread, would reset the connection
// and drop what is still on its way. A client that neither ends nor sends gets this long.
constexpr auto DRAIN_TIME = 10s;
// What the client still sends meanwhile is read and dropped, up to this much.
constexpr std::size_t DRAIN_LIMIT = 1 << 20;

bool same_name(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::string error_page(int code, std::string_view message) {
    const std::string title = std::to_string(code) + " " + std::string(reason_phrase(code));
    const std::string body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" +
                             title + "</title></head>\n<body><h1>" + title + "</h1><p>" +
                             std::string(message) + "</p></body></html>\n";
    return answer_text(code, body, "text/html; charset=utf-8");
}

// Ends our side and lets the client read everything before the connection closes.
void end_connection(Socket& connection) noexcept {
    try {
        connection.shutdown_write();
        connection.set_read_timeout(DRAIN_TIME);
        const auto deadline = std::chrono::steady_clock::now() + DRAIN_TIME;
        std::array<char, 4096> sink;
        std::size_t drained = 0;
        while (drained < DRAIN_LIMIT && std::chrono::steady_clock::now() < deadline) {
            const std::size_t n = connection.read(sink);
            if (n == 0)
                break;
            drained += n;
        }
    } catch (...) {
        // A client that has gone, or a time-out: nothing more to wait for.
    }
    connection.close();
}

}  // namespace

std::string_view reason_phrase(int code) {
    switch (code) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 414:
            return "URI Too Long";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Unknown";
    }
}

std::string http_date(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    static constexpr const char* DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto second = floor<seconds>(t);
    const auto day = floor<days>(second);
    const year_month_day date{day};
    const hh_mm_ss time{second - day};
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT",
                  DAYS[weekday{day}.c_encoding()], static_cast<unsigned>(date.day()),
                  MONTHS[static_cast<unsigned>(date.month()) - 1], static_cast<int>(date.year()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

std::string answer_text(int code, std::string_view body, std::string_view ctype,
                        const HeaderLines& extra) {
    std::string out;
    out.reserve(200 + body.size());
    out += "HTTP/1.0 ";
    out += std::to_string(code);
    out += ' ';
    out += reason_phrase(code);
    out += "\r\nServer: ";
    out += APP;
    out += '/';
    out += VERSION;
    out += "\r\nDate: ";
    out += http_date(std::chrono::system_clock::now());
    out += "\r\nContent-Type: ";
    out += ctype;
    out += "\r\n";
    bool own_cache_control = false;
    for (const auto& [name, value] : extra)
        own_cache_control = own_cache_control || same_name(name, "Cache-Control");
    if (!own_cache_control)
        out += "Cache-Control: no-store\r\n";
    for (const auto& [name, value] : extra) {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    out += "\r\n";
    out += body;
    return out;
}

struct HttpServer::Core {
    Core(Socket listening, Handler answer)
        : listener(std::move(listening)), handler(std::move(answer)) {}

    // Reads the request on `connection`, has it answered and closes the connection.
    void serve(Socket& connection);

    // Whether a handler may run; it then counts as busy until `leave`.
    bool enter() {
        const std::lock_guard hold(lock);
        if (!stopped)
            ++busy;
        return !stopped;
    }
    void leave() {
        const std::lock_guard hold(lock);
        if (--busy == 0)
            idle.notify_all();
    }

    // No handler starts after this returns, and none is still running.
    void stop() {
        std::unique_lock hold(lock);
        stopped = true;
        idle.wait(hold, [this] { return busy == 0; });
    }

    Socket listener;
    Handler handler;
    std::atomic<bool> stopped{false};
    std::mutex lock;  // guards `busy`, and `stopped` against `enter`
    std::condition_variable idle;
    int busy = 0;
};

void HttpServer::Core::serve(Socket& connection) {
    try {
        ByteReader in([&connection](std::span<char> buffer) { return connection.read(buffer); });
        auto read = read_request(in);
        if (const auto* error = std::get_if<RequestError>(&read)) {
            if (error->code != 0)
                connection.write(error_page(error->code, error->message));
        } else {
            const Request& request = std::get<Request>(read);
            if (request.method != "GET" && request.method != "POST") {
                connection.write(error_page(501, "Only GET and POST are answered here."));
            } else if (enter()) {
                const struct Leave {
                    Core& core;
                    ~Leave() { core.leave(); }
                } busy_until_return{*this};
                Exchange exchange{request, in, connection};
                handler(exchange);
            }
        }
    } catch (...) {
        // The request goes unanswered, or with what was written; the server serves on.
    }
    end_connection(connection);
}

HttpServer::HttpServer(std::string_view host, std::uint16_t port, Handler handler)
    : core_(std::make_shared<Core>(Socket::listen(host, port), std::move(handler))),
      host_(host),
      port_(core_->listener.local_port()) {}

HttpServer::~HttpServer() {
    core_->stop();
    if (started_) {
        // Wakes the accept loop, which then sees that it is to stop.
        try {
            Socket::connect(host_, port_);
        } catch (...) {
        }
    }
}

void HttpServer::start() {
    started_ = true;
    start_detached([core = core_] {
        while (!core->stopped) {
            Socket connection;
            try {
                connection = core->listener.accept();
            } catch (const std::exception&) {
                // Out of descriptors or memory for a moment: try again soon.
                std::this_thread::sleep_for(20ms);
                continue;
            }
            if (core->stopped)
                break;
            try {
                auto accepted = std::make_shared<Socket>(std::move(connection));
                start_detached([core, accepted] { core->serve(*accepted); });
            } catch (const std::exception&) {
                // No thread to be had: the connection closes unanswered.
            }
        }
    });
}

}  // namespace lumivane
