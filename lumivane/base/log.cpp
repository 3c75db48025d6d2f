#include "lumivane/base/log.h"

#include <cxxabi.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <typeinfo>

#include "lumivane/base/os.h"

namespace lumivane {
namespace {

// One log file, with the record format and rotation of its process.
class LogFile {
  public:
    LogFile(std::filesystem::path path, bool with_name, std::uintmax_t limit)
        : path_(std::move(path)), with_name_(with_name), limit_(limit) {
        open();
        if (!file_.is_open())
            throw std::runtime_error("cannot open the log file " + utf8(path_));
    }

    bool with_name() const { return with_name_; }

    // An empty file is never rolled over, also for a record longer than the limit.
    void write(const std::string& record) {
        if (limit_ > 0 && size_ > 0 && size_ + record.size() >= limit_)
            roll_over();
        if (!file_.is_open())
            return;
        file_.write(record.data(), static_cast<std::streamsize>(record.size()));
        file_.flush();
        if (file_)
            size_ += record.size();
        else
            file_.clear();
    }

  private:
    void open() {
        file_.open(path_, std::ios::binary | std::ios::app);
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(path_, ec);
        size_ = ec ? 0 : size;
    }

    void roll_over() {
        // Windows cannot rename a file that is open, so it is closed first; when the rename fails
        // all the same, the record still goes to the old file.
        file_.close();
        std::filesystem::path backup = path_;
        backup += ".1";
        std::error_code ec;
        std::filesystem::rename(path_, backup, ec);
        open();
    }

    std::filesystem::path path_;
    bool with_name_;
    std::uintmax_t limit_;  // 0: never rotated
    std::ofstream file_;
    std::uintmax_t size_ = 0;
};

// Never destroyed: threads that outlive `main` (the HTTP and update threads) may still log while
// the process ends.
std::mutex output_lock;
LogFile* output = nullptr;  // none until a process installs its log

std::string timestamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::tm local = local_time(seconds);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d,%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    return text;
}

std::string type_name(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 ? demangled : type.name();
    std::free(demangled);
    return name;
}

// One line per exception, outermost first, in the manner "std::runtime_error: what it said".
void append_trace(std::string& out, std::exception_ptr failure) {
    while (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            out += '\n' + type_name(typeid(e)) + ": " + e.what();
            failure = nullptr;
            try {
                std::rethrow_if_nested(e);
            } catch (...) {
                failure = std::current_exception();
            }
        } catch (...) {
            out += "\nunknown exception";
            failure = nullptr;
        }
    }
}

// Every line break of the record becomes CR LF, whatever the message held.
std::string with_crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (const char c : text) {
        if (c == '\r')
            continue;
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out + "\r\n";
}

void emit(const std::string& name, std::string_view message, std::exception_ptr failure) {
    const std::lock_guard hold(output_lock);
    if (!output)
        return;
    try {
        std::string text = timestamp() + ' ';
        if (output->with_name())
            text += name + ' ';
        text += message;
        append_trace(text, failure);
        output->write(with_crlf(text));
    } catch (...) {
        // Lost: see the header.
    }
}

void install(std::unique_ptr<LogFile> file) {
    const std::lock_guard hold(output_lock);
    delete output;
    output = file.release();
}

}  // namespace

void Logger::info(std::string_view message) const {
    emit(name_, message, nullptr);
}

void Logger::error(std::string_view message, std::exception_ptr failure) const {
    emit(name_, message, failure);
}

void log_to_app_file(const std::filesystem::path& file) {
    install(std::make_unique<LogFile>(file, false, APP_LOG_LIMIT));
}

void log_to_window_file(const std::filesystem::path& file) {
    install(std::make_unique<LogFile>(file, true, 0));
}

}  // namespace lumivane
