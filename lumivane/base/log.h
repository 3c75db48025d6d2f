// The program's logging: named loggers whose records at level INFO and above go to one output for
// the whole process, a log file in the data folder that start-up chooses. Each record is one line
// (more when it carries a failure's trace) starting with the local time as
// "2026-01-31 23:59:58,123", UTF-8, lines ending in CR LF.
// Installing an output raises when its file cannot be opened; after that logging never raises: a
// record that cannot be written is lost, since a log must not take the program down with it.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "lumivane/version.h"

namespace lumivane {

class Logger {
  public:
    explicit Logger(std::string name) : name_(std::move(name)) {}

    const std::string& name() const { return name_; }

    void info(std::string_view message) const;

    // `message` at level ERROR, followed on the next lines by the trace of `failure`: the type and
    // text of the exception and of each one nested in it. Called from a catch block, it takes the
    // exception being handled.
    void error(std::string_view message,
               std::exception_ptr failure = std::current_exception()) const;

  private:
    std::string name_;
};

// The app process's logger.
inline const Logger log{APP};

// The app-window process's logger.
inline const Logger window_log{std::string(APP) + ".window"};

// The app process's log: "<time> <message>", appended; before a record that would bring the file to
// APP_LOG_LIMIT bytes the file becomes "<file>.1" (replacing an older one) and a new file begins.
inline constexpr std::uintmax_t APP_LOG_LIMIT = 500000;
void log_to_app_file(const std::filesystem::path& file);

// The app-window process's log: "<time> <logger name> <message>", appended, never rotated.
void log_to_window_file(const std::filesystem::path& file);

}  // namespace lumivane
