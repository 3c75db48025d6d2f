/*
 * Checks the two file outputs of the logger. log_to_app_file appends to the file's earlier content
 * and writes each record as a stamp with milliseconds and the message, ending in CR LF. A record
 * logged inside a catch also carries the chain of nested exceptions. Before a record would reach
 * APP_LOG_LIMIT, the file moves to .1. log_to_window_file adds the logger's name to each line and
 * does not rotate, and both calls raise when the path cannot be opened.
 */
#include "lumivane/base/log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <stdexcept>

#include "tests/support/files.h"

namespace lumivane {
namespace {

namespace fs = std::filesystem;

// Removes and recreates the folder, so each test starts without files left from an earlier run.
fs::path fresh_folder(const std::string& name) {
    const fs::path folder = fs::path(LUMIVANE_TEST_OUT) / "log" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Year-month-day, the time, then milliseconds after a comma: 23 characters, the size the rotation
// test counts on.
const std::string STAMP = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3})";

TEST(Log, AppFileLinesCarryTimeMessageAndTrace) {
    const fs::path file = fresh_folder("app") / "lumivane.log";
    // Content written before logging starts must stay at the head of the file.
    std::ofstream(file, std::ios::binary) << "earlier\r\n";
    log_to_app_file(file);
    log.info("start 1.0.0 1920x1080 mode=mix hours=8");
    try {
        try {
            throw std::invalid_argument("inner");
        } catch (...) {
            // The outer runtime_error carries the invalid_argument. The expected text has the
            // outer message with its line break turned into CR LF, then the inner exception's type
            // and message on the next line.
            std::throw_with_nested(std::runtime_error("outer\nsecond line"));
        }
    } catch (...) {
        log.error("crashed");
    }
    // A Logger other than the global log writes to the same file, and this form shows no logger
    // name.
    Logger("other").info("from a library");
    EXPECT_TRUE(std::regex_match(
        testing::read_file(file),
        std::regex("earlier\r\n" + STAMP + " start 1.0.0 1920x1080 mode=mix hours=8\r\n" + STAMP +
                   " crashed\r\n.*runtime_error.*: outer\r\nsecond line\r\n" +
                   "std::invalid_argument: inner\r\n" + STAMP + " from a library\r\n")))
        << testing::read_file(file);
}

TEST(Log, AppFileRollsOverBeforeARecordWouldReachTheLimit) {
    const fs::path folder = fresh_folder("rotate");
    const fs::path file = folder / "lumivane.log";
    const fs::path backup = folder / "lumivane.log.1";
    std::ofstream(backup, std::ios::binary) << "oldest";
    // A record of "<23-char stamp> x\r\n" is 27 bytes.
    const std::uintmax_t record = 27;
    // The file starts 28 bytes below the limit, so the first 27-byte record ends at the limit
    // minus one.
    std::ofstream(file, std::ios::binary) << std::string(APP_LOG_LIMIT - record - 1, 'a');
    log_to_app_file(file);
    log.info("x");  // ends one byte short of the limit: stays
    EXPECT_EQ(fs::file_size(file), APP_LOG_LIMIT - 1);
    // One byte short of the limit is not enough to rotate, so the old backup is untouched.
    EXPECT_EQ(testing::read_file(backup), "oldest");
    log.info("y");  // would reach it: the file moves to .1 first
    // The rotated file replaces the old .1, so its "oldest" content is gone and only one backup is
    // kept.
    EXPECT_EQ(fs::file_size(backup), APP_LOG_LIMIT - 1);
    EXPECT_TRUE(std::regex_match(testing::read_file(file), std::regex(STAMP + " y\r\n")));
    log.info("z");
    // Two records, y and z, make 54 bytes in the fresh file.
    EXPECT_EQ(fs::file_size(file), 2 * record);
    EXPECT_FALSE(fs::exists(folder / "lumivane.log.2"));
}

TEST(Log, WindowFileCarriesTheLoggerNameAndNeverRotates) {
    const fs::path file = fresh_folder("window") / "window.log";
    // The file already holds APP_LOG_LIMIT bytes, which would force the app file to rotate.
    std::ofstream(file, std::ios::binary) << std::string(APP_LOG_LIMIT, 'w');
    log_to_window_file(file);
    Logger("Lumivane.window").info("opening window");
    // substr skips the bytes written before, leaving one line with the logger's name between stamp
    // and message.
    EXPECT_TRUE(std::regex_match(testing::read_file(file).substr(APP_LOG_LIMIT),
                                 std::regex(STAMP + " Lumivane.window opening window\r\n")));
    EXPECT_FALSE(fs::exists(file.string() + ".1"));
}

TEST(Log, AnOutputThatCannotBeOpenedRaises) {
    const fs::path folder = fresh_folder("unopenable");
    EXPECT_THROW(log_to_window_file(folder), std::runtime_error);  // a folder, not a file
    // A file in a missing folder raises too, so log_to_app_file does not create parent folders.
    EXPECT_THROW(log_to_app_file(folder / "missing" / "lumivane.log"), std::runtime_error);
}

}  // namespace
}  // namespace lumivane
