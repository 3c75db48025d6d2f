#include "lumivane/interface/http_server.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "lumivane/base/ascii_case.h"
#include "lumivane/base/os.h"
#include "lumivane/base/sync.h"
#include "lumivane/version.h"

namespace lumivane {
namespace {

using namespace std::chrono_literals;

using Clock = std::chrono::steady_clock;

// Connections the system holds until they are accepted. Few: beyond them it turns new ones away,
// and their clients try again a second later, then less and less often, which slows a flood of
// connections to the pace the server takes them at; a long queue would only make everyone wait
// behind it.
constexpr int QUEUED_CONNECTIONS = 64;
// What a client still sends after its answer is read and dropped, up to this much.
constexpr std::size_t DRAIN_LIMIT = 1 << 20;
// New connections taken in one turn of the thread that leads, so that those already open get
// theirs.
constexpr int ACCEPTS_PER_TURN = 64;
// How long accepting rests after the system refused a connection (out of descriptors or memory).
constexpr auto ACCEPT_REST = 50ms;
// While connections are being answered, the thread that leads looks this often for those handed
// back. Nobody wakes it for them: it wakes for the next client soon enough under load, and those
// only need their client's close read.
constexpr auto PICK_UP = 50ms;
// How long the thread that leads keeps the lead while it answers a request it found: longer than an
// answer mostly takes. Past it the standby leads.
constexpr auto KEEP_LEAD = 10ms;
// After the last request kept a lead, the standby looks this long at the lead every KEEP_LEAD, so
// that it need not be woken for each request; then it sleeps until woken.
constexpr auto STANDBY_SPAN = 1s;

std::string error_page(int code, std::string_view message) {
    const std::string title = std::to_string(code) + " " + std::string(reason_phrase(code));
    const std::string body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" +
                             title + "</title></head>\n<body><h1>" + title + "</h1><p>" +
                             std::string(message) + "</p></body></html>\n";
    return answer_text(code, body, "text/html; charset=utf-8");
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
        case 503:
            return "Service Unavailable";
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
        own_cache_control = own_cache_control || equal_ignoring_case(name, "Cache-Control");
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

namespace {

// One client's connection and what came of its request.
struct Connection {
    explicit Connection(Socket accepted) : socket(std::move(accepted)) {}

    Socket socket;
    std::string bytes;  // what came of the request: its head, then its body
    HeadEnd head_end;
    std::optional<std::variant<Request, RequestError>> head;  // read once it has all come
    std::size_t head_size = 0;
    std::size_t wanted = 0;  // the bytes of head and body to have before answering
    bool ended = false;      // the client has ended its side
    bool answered = false;   // back from a worker: drained until the client closes
    bool favoured = false;   // from the server's own client: answered first, shed last
    std::size_t drained = 0;
    Clock::time_point deadline;  // for the request to come and be taken up, or for the close
    std::uint64_t stirred = 0;  // when it last showed life, counted in events: the least goes first
};

using Held = std::unique_ptr<Connection>;

// What becomes of a connection after bytes came.
enum class Next { wait, answer, close };

// Whether the request on `c` has come whole: its head, then as much of a POST body as its
// Content-Length announces, up to MAX_BODY bytes; or the client has ended its side.
Next weigh(Connection& c) {
    if (!c.head) {
        if (const std::optional<std::size_t> end = c.head_end.find(c.bytes)) {
            c.head = read_head(std::string_view(c.bytes).substr(0, *end));
            c.head_size = c.wanted = *end;
            const auto* request = std::get_if<Request>(&*c.head);
            if (request && request->method == "POST") {
                if (const auto length = body_length(request->header("Content-Length")))
                    c.wanted +=
                        static_cast<std::size_t>(std::min<std::uintmax_t>(*length, MAX_BODY));
            }
        } else if (c.ended || c.bytes.size() >= MAX_HEAD) {
            c.head = read_head(c.bytes);
            c.head_size = c.wanted = c.bytes.size();
        } else {
            return Next::wait;
        }
    }
    if (const auto* error = std::get_if<RequestError>(&*c.head); error && error->code == 0)
        return Next::close;  // nothing came at all
    return c.bytes.size() >= c.wanted || c.ended ? Next::answer : Next::wait;
}

// Whether an answered connection can close at once: its client has ended its side, or its request
// came whole with nothing after it (a POST request with all of its body). Otherwise the client may
// still be sending, and closing on bytes unread would reset the connection and could drop the
// answer on its way: the thread that leads then reads what comes until the client closes.
bool can_close(const Connection& c) {
    if (c.ended)
        return true;
    const auto* request = std::get_if<Request>(&*c.head);
    if (!request || c.bytes.size() != c.wanted)
        return false;
    if (request->method == "POST") {
        const auto length = body_length(request->header("Content-Length"));
        return length && *length <= c.wanted - c.head_size;
    }
    return true;
}

}  // namespace

// The server's threads take turns: one waits on the connections (it leads) while the others answer
// or rest. A whole request that the one leading finds goes at once to the first thread that is
// free, to be answered while it reads on, but for the last of its turn: that one it answers itself,
// so that the answer waits for no other thread to wake, when another is there to lead. It keeps the
// lead for a moment meanwhile: a resting thread, the standby, takes it should the answer take
// longer, and the others need not wake at all.
struct HttpServer::Core {
    Core(Socket listening, Handler answer, ServerLimits limits, Favoured favoured);

    class Watch;
    void serve();
    void answer(Connection& c) const;
    void finish(Held c);

    // Puts a whole request in line for the next thread free, the favoured before the others; the
    // lock is held.
    void line_up(Held c) {
        (c->favoured ? favoured_requests : requests).push_back(std::move(c));
        turn.notify_one();
    }

    // Takes the next request in line; the lock is held and one is there.
    Held next_in_line() {
        std::deque<Held>& line = favoured_requests.empty() ? requests : favoured_requests;
        Held c = std::move(line.front());
        line.pop_front();
        return c;
    }

    // Wakes the thread that leads.
    void rouse() const {
        try {
            wake.second.write("!", Clock::now());
        } catch (const std::exception&) {
            // Bytes not yet read there wake it all the same.
        }
    }

    void stop();

    Socket listener;
    const Handler handler;
    const ServerLimits limits;
    const Favoured favoured;
    const std::pair<Socket, Socket> wake;  // the thread that leads reads the first
    std::unique_ptr<Watch> watch;          // the connections, for the thread that leads

    Mutex lock;          // guards what follows
    Condition turn;      // a request waits, the lead is free, a standby is wanted, or a stop
    Condition standing;  // for the standby: the lead is kept for a thread that answers
    std::deque<Held> favoured_requests;  // whole requests no thread has taken yet: favoured
    std::deque<Held> requests;           // and the others
    std::vector<Held> returned;          // answered connections to read until their clients close
    std::atomic<std::size_t> with_workers = 0;  // connections out of the watch's hands: in line,
                                                // being answered or returned
    bool leading = false;
    bool kept = false;                // the lead is kept for the thread that left it to answer
    Clock::time_point kept_until;     // until then
    bool standby = false;             // a resting thread watches the kept lead
    bool standby_sleeps = false;      // without a time-out: no request came for a while
    Clock::time_point standby_looks;  // until then it looks every KEEP_LEAD, not woken each time
    int idle = 0;                     // threads resting but the standby
    bool stopped = false;
};

// The connections, as the thread that leads waits on them: it accepts, reads every request until
// it has come whole, takes the answered connections back and reads those until their clients close.
class HttpServer::Core::Watch {
  public:
    explicit Watch(Core& core) : core_(core) {}

    // Waits on the connections until a whole request comes that the calling thread may answer
    // itself, because another is free to lead; null once the server stops. The other requests
    // found meanwhile go to the other threads.
    Held lead() {
        while (take_back()) {
            look_once();
            if (!found_)
                continue;
            ++core_.with_workers;
            const std::lock_guard hold(core_.lock);
            if (core_.idle > 0 || core_.standby)
                return std::move(found_);
            core_.line_up(std::move(found_));
        }
        return nullptr;
    }

    // Whether no request is arriving on the connections, those answered aside.
    bool quiet() const { return arriving_ == 0; }

  private:
    // One turn: waits for what comes next, reads it and accepts new connections.
    void look_once() {
        Clock::time_point next = expire(Clock::now());
        waits_.clear();
        waits_.push_back({&core_.wake.first});
        const bool accepting = Clock::now() >= accept_again_;
        if (accepting)
            waits_.push_back({&core_.listener});
        else
            next = std::min(next, accept_again_);
        if (core_.with_workers > 0)
            next = std::min(next, Clock::now() + PICK_UP);
        const std::size_t first = waits_.size();
        for (const Held& c : open_)
            waits_.push_back({&c->socket});
        try {
            // However late this comes, the wait ends at the next deadline or at once.
            Socket::wait(waits_, next);
        } catch (const std::exception&) {
            std::this_thread::sleep_for(ACCEPT_REST);  // out of memory: look again soon
            return;
        }
        if (waits_[0].ready)
            drain(core_.wake.first);
        // From the last, so that settling one moves only those already looked at.
        for (std::size_t i = open_.size(); i-- > 0;) {
            if (waits_[first + i].ready)
                settle(i, take_in(*open_[i]));
        }
        const bool more_waiting = accepting && waits_[1].ready && accept_new();
        arriving_ = (more_waiting ? 1 : 0) +
                    static_cast<std::size_t>(std::count_if(
                        open_.begin(), open_.end(), [](const Held& c) { return !c->answered; }));
    }

    // Takes the answered connections back; false once the server stops.
    bool take_back() {
        const std::lock_guard hold(core_.lock);
        if (core_.stopped)
            return false;
        for (Held& c : core_.returned) {
            c->stirred = ++stir_;
            open_.push_back(std::move(c));
        }
        core_.with_workers -= core_.returned.size();
        core_.returned.clear();
        return true;
    }

    // Closes the connections whose time is up: a request still arriving goes unanswered, one that
    // no thread has taken up is refused, and an answered one is no longer read. Gives the next
    // deadline.
    Clock::time_point expire(Clock::time_point now) {
        Clock::time_point next = Clock::time_point::max();
        for (std::size_t i = open_.size(); i-- > 0;) {
            if (open_[i]->deadline <= now)
                settle(i, Next::close);
            else
                next = std::min(next, open_[i]->deadline);
        }
        if (core_.with_workers > 0) {
            const std::lock_guard hold(core_.lock);
            for (std::deque<Held>* line : {&core_.favoured_requests, &core_.requests}) {
                for (auto c = line->begin(); c != line->end();) {
                    if ((*c)->deadline <= now) {
                        late_.push_back(std::move(*c));
                        c = line->erase(c);
                    } else {
                        next = std::min(next, (*c)->deadline);
                        ++c;
                    }
                }
            }
        }
        for (Held& c : late_)
            refuse(std::move(c));
        late_.clear();
        return next;
    }

    // Reads what has come on `c`: kept while the request arrives, dropped after the answer. A
    // read that gets less than it asked for has taken all there is: the next waits for more.
    Next take_in(Connection& c) {
        try {
            for (;;) {
                // While the request arrives, no more than its head and body may take.
                const std::size_t room = c.answered ? scratch_.size()
                                         : c.head   ? c.wanted - std::min(c.wanted, c.bytes.size())
                                                    : MAX_HEAD - c.bytes.size();
                if (room == 0)
                    break;
                const std::span<char> into(scratch_.data(), std::min(room, scratch_.size()));
                const std::optional<std::size_t> n = c.socket.read_waiting(into);
                if (!n)
                    break;
                if (*n == 0) {
                    c.ended = true;
                    break;
                }
                c.stirred = ++stir_;
                if (c.answered) {
                    if ((c.drained += *n) >= DRAIN_LIMIT)
                        return Next::close;
                } else {
                    c.bytes.append(scratch_.data(), *n);
                    if (const Next next = weigh(c); next != Next::wait)
                        return next;
                }
                if (*n < into.size())
                    return Next::wait;
            }
        } catch (const std::exception&) {
            return Next::close;  // reset by the client, say
        }
        if (c.answered)
            return c.ended ? Next::close : Next::wait;
        return weigh(c);
    }

    // Hands the connection at `i` to the workers or closes it, as `next` says.
    void settle(std::size_t i, Next next) {
        if (next == Next::wait)
            return;
        Held c = std::move(open_[i]);
        std::swap(open_[i], open_.back());
        open_.pop_back();
        if (next == Next::answer)
            found(std::move(c));
    }

    // A whole request found in this turn. The one found last waits for the end of the turn, when
    // the thread that leads may take it; the one before goes to the other threads at once, to be
    // answered while this one reads on.
    void found(Held c) {
        const auto* request = std::get_if<Request>(&*c->head);
        c->favoured = request && core_.favoured && core_.favoured(*request);
        if (found_) {
            ++core_.with_workers;
            const std::lock_guard hold(core_.lock);
            core_.line_up(std::move(found_));
        }
        found_ = std::move(c);
    }

    // Accepts the connections waiting, up to ACCEPTS_PER_TURN, and reads what came with them;
    // whether more may be waiting.
    bool accept_new() {
        for (int n = 0; n < ACCEPTS_PER_TURN; ++n) {
            Socket accepted;
            try {
                accepted = core_.listener.accept_waiting();
            } catch (const std::exception&) {
                // Out of descriptors: one goes to make room, else accepting rests a moment.
                if (!make_room())
                    accept_again_ = Clock::now() + ACCEPT_REST;
                return true;
            }
            if (!accepted)
                return false;
            auto c = std::make_unique<Connection>(std::move(accepted));
            c->deadline = Clock::now() + core_.limits.request_time;
            c->stirred = ++stir_;
            open_.push_back(std::move(c));
            // A client often sends its request with its connection: no need to wait for it.
            settle(open_.size() - 1, take_in(*open_.back()));
            while (open_.size() + (found_ ? 1 : 0) + core_.with_workers >
                       core_.limits.connections &&
                   make_room()) {
            }
        }
        return true;
    }

    // Makes room for one more connection: closes the one idle longest, whether it is still
    // arriving, answered, or whole and waiting for a thread (that one is refused); a favoured
    // request only when nothing else is left. False when there is nothing to close.
    bool make_room() {
        const auto idlest =
            std::min_element(open_.begin(), open_.end(),
                             [](const Held& a, const Held& b) { return a->stirred < b->stirred; });
        Held waiting;
        {
            const std::lock_guard hold(core_.lock);
            std::deque<Held>& requests = core_.requests;
            if (!requests.empty() &&
                (idlest == open_.end() || requests.front()->stirred < (*idlest)->stirred)) {
                waiting = std::move(requests.front());
                requests.pop_front();
            } else if (idlest == open_.end() && !core_.favoured_requests.empty()) {
                waiting = std::move(core_.favoured_requests.front());
                core_.favoured_requests.pop_front();
            }
        }
        if (waiting) {
            refuse(std::move(waiting));
        } else {
            if (idlest == open_.end())
                return false;
            std::swap(*idlest, open_.back());
            open_.pop_back();
        }
        return true;
    }

    // Answers a whole request that no thread will take up with 503, as far as the connection
    // takes it at once, and closes it.
    void refuse(Held c) {
        try {
            c->socket.write(error_page(503, "The server is busy. Try again in a moment."),
                            Clock::now());
        } catch (const std::exception&) {
            // Closed all the same.
        }
        --core_.with_workers;
    }

    // Reads and drops what has come on `s`: a few bytes, which one read takes.
    void drain(const Socket& s) {
        try {
            s.read_waiting(scratch_);
        } catch (const std::exception&) {
        }
    }

    Core& core_;
    std::vector<Held> open_;  // the connections this thread waits on
    std::vector<Socket::Wait> waits_;
    std::vector<char> scratch_ = std::vector<char>(65536);
    Clock::time_point accept_again_{};  // accepting rests until then
    Held found_;                        // the last whole request found in this turn
    std::vector<Held> late_;            // requests in line whose time is up
    std::size_t arriving_ = 0;          // requests still arriving after the last turn
    std::uint64_t stir_ = 0;            // signs of life counted
};

void HttpServer::Core::answer(Connection& c) const {
    try {
        if (const auto* error = std::get_if<RequestError>(&*c.head)) {
            c.socket.write(error_page(error->code, error->message),
                           Clock::now() + limits.write_time);
            return;
        }
        const Request& request = std::get<Request>(*c.head);
        if (request.method != "GET" && request.method != "POST") {
            c.socket.write(error_page(501, "Only GET and POST are answered here."),
                           Clock::now() + limits.write_time);
            return;
        }
        std::string_view body = std::string_view(c.bytes).substr(c.head_size);
        body = body.substr(0, c.wanted - c.head_size);
        ByteReader in([&body](std::span<char> buffer) {
            const std::size_t n = std::min(buffer.size(), body.size());
            std::copy_n(body.data(), n, buffer.data());
            body.remove_prefix(n);
            return n;
        });
        Exchange exchange(request, in, c.socket, limits.write_time);
        handler(exchange);
    } catch (...) {
        // The request goes unanswered, or with what was written; the server serves on.
    }
}

HttpServer::Core::Core(Socket listening, Handler answer, ServerLimits limits, Favoured favoured)
    : listener(std::move(listening)),
      handler(std::move(answer)),
      limits(limits),
      favoured(std::move(favoured)),
      wake(Socket::pair()),
      watch(std::make_unique<Watch>(*this)) {
    listener.set_nonblocking();
}

// The body of each of the server's threads.
void HttpServer::Core::serve() {
    std::unique_lock hold(lock);
    bool keeper = false;  // the lead is kept for this thread
    for (;;) {
        if (stopped)
            return;
        const Clock::time_point now = Clock::now();
        Held c;
        if (!leading && (!kept || keeper || now >= kept_until)) {
            leading = true;
            kept = keeper = false;
            hold.unlock();
            c = watch->lead();
            hold.lock();
            leading = false;
            if (!c)
                continue;
            if (watch->quiet()) {
                kept = keeper = true;
                kept_until = Clock::now() + KEEP_LEAD;
                standby_looks = kept_until + STANDBY_SPAN;
                if (!standby)
                    turn.notify_one();  // a resting thread becomes the standby
                else if (standby_sleeps)
                    standing.notify_one();
            } else if (standby) {
                standing.notify_one();  // other requests are arriving: lead now
            } else {
                turn.notify_one();
            }
        } else if (!favoured_requests.empty() || !requests.empty()) {
            c = next_in_line();
        } else if (!standby) {
            standby = true;
            standby_sleeps = !kept && now >= standby_looks;
            if (standby_sleeps)
                standing.wait(hold);
            else
                standing.wait_until(hold, kept ? kept_until : now + KEEP_LEAD);
            standby = false;
            continue;
        } else {
            ++idle;
            turn.wait(hold);
            --idle;
            continue;
        }
        hold.unlock();
        answer(*c);
        finish(std::move(c));
        hold.lock();
    }
}

// Closes an answered connection, or ends its side and hands it back to be read until the client
// closes.
void HttpServer::Core::finish(Held c) {
    bool close_now = can_close(*c);
    try {
        if (!close_now)
            c->socket.shutdown_write();
    } catch (const std::exception&) {
        close_now = true;  // the client has gone
    }
    c->head.reset();
    std::string().swap(c->bytes);
    c->answered = true;
    c->deadline = Clock::now() + limits.drain_time;
    const std::lock_guard hold(lock);
    if (close_now)
        --with_workers;
    else
        returned.push_back(std::move(c));
}

// After it no thread takes another turn; each ends once it is done with what it holds.
void HttpServer::Core::stop() {
    const std::lock_guard hold(lock);
    stopped = true;
    turn.notify_all();
    standing.notify_all();
    rouse();
}

HttpServer::HttpServer(std::string_view host, std::uint16_t port, Handler handler,
                       ServerLimits limits, Favoured favoured)
    : core_(std::make_unique<Core>(Socket::listen(host, port, QUEUED_CONNECTIONS),
                                   std::move(handler), limits, std::move(favoured))),
      port_(core_->listener.local_port()) {}

HttpServer::~HttpServer() {
    core_->stop();
    threads_.clear();  // waits for each to end
    // No thread uses them any more: every connection closes now.
    core_->watch.reset();
    core_->favoured_requests.clear();
    core_->requests.clear();
    core_->returned.clear();
}

void HttpServer::start() {
    // The workers, and one more to wait on the connections while they all answer.
    for (std::size_t i = 0; i <= core_->limits.workers; ++i)
        threads_.emplace_back([core = core_.get()] { core->serve(); });
}

}  // namespace lumivane
