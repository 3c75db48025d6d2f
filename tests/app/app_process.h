// Test support for the real program: Lumivane.exe copied into a folder of the test's own together
// with its glfw/ and ui/ folders and a stand-in for the file manager, run with a data folder and a
// home folder of its own; its processes found again by their command lines; raw HTTP requests to
// its page and commands. Every app started by a test ends with the test's fixture, and the next
// fixture ends any that a test killed on the way left behind: they all share one app mutex. Also
// used by the benchmarks of the whole program.
#pragma once

#include <windows.h>
// these need the types of windows.h
#include <sddl.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lumivane/base/json_text.h"
#include "lumivane/base/socket.h"
#include "lumivane/base/win32_text.h"
#include "tests/support/files.h"
#include "tests/support/wait.h"

namespace lumivane::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A process of ours: its exit status when it has ended.
class Process {
  public:
    explicit Process(HANDLE handle) : handle_(handle) {}
    Process(Process&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Process(const Process&) = delete;
    ~Process() {
        if (handle_)
            CloseHandle(handle_);
    }

    // The exit status, once the process has ended within `limit`.
    std::optional<DWORD> wait(std::chrono::milliseconds limit = PATIENCE) const {
        if (WaitForSingleObject(handle_, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(handle_, &code);
        return code;
    }
    DWORD id() const { return GetProcessId(handle_); }

  private:
    HANDLE handle_;
};

// A running process with the command line it was started with.
struct Running {
    DWORD id;
    fs::path image;
    std::wstring command_line;
};

// The command line of another process, read from its process parameters.
inline std::wstring command_line_of(HANDLE process) {
    PROCESS_BASIC_INFORMATION basic{};
    ULONG size = 0;
    if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, &size))
        return {};
    PEB peb{};
    RTL_USER_PROCESS_PARAMETERS params{};
    SIZE_T got = 0;
    if (!ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, &got) ||
        !ReadProcessMemory(process, peb.ProcessParameters, &params, sizeof params, &got))
        return {};
    std::wstring text(params.CommandLine.Length / sizeof(wchar_t), L'\0');
    if (!ReadProcessMemory(process, params.CommandLine.Buffer, text.data(),
                           params.CommandLine.Length, &got))
        return {};
    return text;
}

// Every running process whose executable lies in a folder for which `mine` holds.
inline std::vector<Running> processes_where(const std::function<bool(const fs::path&)>& mine) {
    std::vector<Running> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        HANDLE process =
            OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID);
        if (!process)
            continue;
        wchar_t image[32768];
        DWORD length = 32768;
        if (QueryFullProcessImageNameW(process, 0, image, &length) &&
            mine(fs::path(image).parent_path()))
            found.push_back({entry.th32ProcessID, image, command_line_of(process)});
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return found;
}

// Every running process whose executable lies in `folder`.
inline std::vector<Running> processes_in(const fs::path& folder) {
    return processes_where([&](const fs::path& in) {
        std::error_code ec;
        return fs::equivalent(in, folder, ec);
    });
}

// Ends `p` and waits for its end.
inline void end_process(const Running& p) {
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, p.id)) {
        TerminateProcess(process, 9);
        WaitForSingleObject(process, static_cast<DWORD>(PATIENCE.count()));
        CloseHandle(process);
    }
}

// The answer to a raw HTTP request, read to the close of the connection.
inline std::string http(std::uint16_t port, const std::string& request) {
    const Socket s = Socket::connect("127.0.0.1", port);
    s.set_read_timeout(PATIENCE);
    s.write(request);
    std::string answer;
    char buffer[4096];
    while (const std::size_t n = s.read(buffer))
        answer.append(buffer, n);
    return answer;
}

using CpuTime = std::chrono::duration<double, std::milli>;

// CPU time used so far by one Linux thread: the scheduler's exact sum where the kernel keeps one,
// else the clock ticks of "stat", which charge a whole tick to a thread that woke as it struck.
inline CpuTime thread_cpu_time(const fs::path& thread) {
    std::istringstream lines(read_file(thread / "sched"));
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("se.sum_exec_runtime"))
            return CpuTime(std::stod(line.substr(line.find(':') + 1)));
    // After the command's name in parentheses: state, then 10 numbers, then utime and stime.
    const std::string stat = read_file(thread / "stat");
    if (stat.find(')') == std::string::npos)
        return {};  // the thread has just ended
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long long ticks = 0;
    for (int i = 0; i < 13 && fields >> field; ++i)
        if (i >= 11)
            ticks += std::stoll(field);
    return std::chrono::milliseconds(ticks * 10);  // 100 ticks a second
}

// CPU time used so far by the app process started from `bin`, all its threads together. Wine
// reports no times for other processes, so they are read from the Linux process that runs it.
inline CpuTime cpu_time(const fs::path& bin) {
    const std::string exe = narrow((bin / "Lumivane.exe").wstring());
    for (const auto& entry : fs::directory_iterator("Z:\\proc")) {
        const std::string cmdline = read_file(entry.path() / "cmdline");
        if (!cmdline.starts_with(exe + '\0') || cmdline.find("--ui") != std::string::npos)
            continue;
        CpuTime used{};
        for (const auto& thread : fs::directory_iterator(entry.path() / "task"))
            used += thread_cpu_time(thread.path());
        return used;
    }
    throw std::runtime_error("no Linux process runs " + exe);
}

inline CpuTime cpu_over(const fs::path& bin, std::chrono::milliseconds span) {
    const CpuTime before = cpu_time(bin);
    std::this_thread::sleep_for(span);
    return cpu_time(bin) - before;
}

// The program in a folder of the test's own:
//   bin/    Lumivane.exe, glfw/, ui/ and the file-manager stand-in explorer.exe
//   local/  LOCALAPPDATA, so the data folder is local/Lumivane
//   home/   USERPROFILE, so the stills go to home/Pictures/Lumivane
//
// `local` and `home` may lie elsewhere (on a small disk of their own); they are emptied.
class AppFolder {
  public:
    explicit AppFolder(const std::string& name, const fs::path& local_folder = {},
                       const fs::path& home_folder = {})
        : root(fs::absolute(apps() / name)),
          bin(root / "bin"),
          local(local_folder.empty() ? root / "local" : local_folder),
          home(home_folder.empty() ? root / "home" : home_folder) {
        end_every_app();
        fs::remove_all(root);
        const fs::path exe = LUMIVANE_APP_EXE;
        fs::create_directories(bin);
        for (const fs::path& folder : {local, home}) {
            fs::create_directories(folder);
            for (const auto& entry : fs::directory_iterator(folder))
                fs::remove_all(entry.path());
        }
        fs::copy_file(exe, bin / "Lumivane.exe");
        fs::copy(exe.parent_path() / "glfw", bin / "glfw", fs::copy_options::recursive);
        fs::copy(fs::path(LUMIVANE_SOURCE_UI), bin / "ui", fs::copy_options::recursive);
        fs::copy_file(LUMIVANE_RECORDER_EXE, bin / "explorer.exe");
    }
    AppFolder(const AppFolder&) = delete;
    AppFolder& operator=(const AppFolder&) = delete;
    ~AppFolder() { end_processes(); }

    const fs::path root, bin, local, home;
    fs::path data() const { return local / "Lumivane"; }
    fs::path pics() const { return home / "Pictures" / "Lumivane"; }
    fs::path record() const { return root / "record.txt"; }
    std::string log() const { return read_whole(data() / "lumivane.log", whole_lines); }

    // Starts bin/Lumivane.exe with `args` in this folder's environment, with `vars` added to it.
    Process start(const std::vector<std::wstring>& args = {},
                  const std::map<std::wstring, std::wstring>& vars = {}) const {
        std::wstring command = L"\"" + (bin / "Lumivane.exe").wstring() + L"\"";
        for (const std::wstring& arg : args)
            command += L" " + arg;
        std::wstring environment = environment_block(vars);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                            CREATE_UNICODE_ENVIRONMENT, environment.data(), root.c_str(), &startup,
                            &info))
            throw std::runtime_error("cannot start Lumivane.exe: " +
                                     std::to_string(GetLastError()));
        CloseHandle(info.hThread);
        return Process(info.hProcess);
    }

    // Waits until the log holds `text`; the whole log then.
    bool wait_for_log(const std::string& text, std::chrono::milliseconds limit = PATIENCE) const {
        return eventually([&] { return log().find(text) != std::string::npos; }, limit);
    }

    // The address of the page from the command line of a window process, once there is one.
    std::optional<std::string> page_address(std::chrono::milliseconds limit = PATIENCE) const {
        std::optional<std::string> address;
        eventually(
            [&] {
                for (const Running& p : processes_in(bin)) {
                    const std::size_t at = p.command_line.find(L"--ui ");
                    if (at != std::wstring::npos)
                        address = narrow(p.command_line.substr(at + 5));
                }
                return address.has_value();
            },
            limit);
        return address;
    }

    // The lines the stand-ins recorded, each its program's file name and arguments.
    std::vector<std::string> recorded() const {
        std::vector<std::string> lines;
        std::istringstream in(read_whole(record(), whole_lines));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Ends every process started from bin (the app and its window processes).
    void end_processes() const {
        if (!fs::exists(bin))
            return;
        for (const Running& p : processes_in(bin))
            end_process(p);
    }

  private:
    static fs::path apps() { return fs::path(LUMIVANE_TEST_OUT) / "app"; }

    // Ends the processes started from the bin folder of any test, also one whose test was killed
    // before its fixture could end them.
    static void end_every_app() {
        const fs::path all = fs::absolute(apps());
        for (const Running& p : processes_where([&](const fs::path& in) {
                 std::error_code ec;
                 return in.filename() == "bin" &&
                        fs::equivalent(in.parent_path().parent_path(), all, ec);
             }))
            end_process(p);
    }

    std::wstring environment_block(std::map<std::wstring, std::wstring> vars) const {
        wchar_t* block = GetEnvironmentStringsW();
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
            const std::wstring entry = p;
            const std::size_t eq = entry.find(L'=', 1);
            if (eq != std::wstring::npos)
                vars.emplace(entry.substr(0, eq), entry.substr(eq + 1));  // the given ones win
        }
        FreeEnvironmentStringsW(block);
        vars[L"LOCALAPPDATA"] = local.wstring();
        vars[L"USERPROFILE"] = home.wstring();
        vars[L"LUMIVANE_RECORD"] = record().wstring();
        std::wstring out;
        for (const auto& [name, value] : vars)
            out += name + L'=' + value + L'\0';
        return out + L'\0';
    }
};

// The text of a JSON file that the app writes, once it is whole.
inline std::string json_text(const fs::path& file) {
    const std::string text = read_whole(file, [](const std::string& t) { return Json::accept(t); });
    if (!Json::accept(text))
        throw std::runtime_error("no whole JSON in " + narrow(file.wstring()) + ": \"" +
                                 text.substr(0, 80) + '"');
    return text;
}

inline Json json_file(const fs::path& file) {
    return Json::parse(json_text(file));
}

inline std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The entries of a folder; none when it is missing.
inline std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> out;
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            out.push_back(entry.path());
    return out;
}

// The picture the desktop shows, as the user's profile keeps it: this process's own answer to
// SPI_GETDESKWALLPAPER is read once and kept (under Wine), and misses what the app sets later.
inline std::wstring wallpaper() {
    wchar_t path[MAX_PATH] = {};
    DWORD size = sizeof path;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"Wallpaper", RRF_RT_REG_SZ,
                     nullptr, path, &size) != ERROR_SUCCESS)
        return {};
    return path;
}

inline const wchar_t* const RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The start-at-sign-in value, when it is a string.
inline std::optional<std::wstring> run_value() {
    wchar_t data[1024];
    DWORD size = sizeof data;
    if (RegGetValueW(HKEY_CURRENT_USER, RUN_KEY, L"Lumivane", RRF_RT_REG_SZ, nullptr, data,
                     &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(data);
}

inline void write_run_value(const std::wstring& command) {
    RegSetKeyValueW(HKEY_CURRENT_USER, RUN_KEY, L"Lumivane", REG_SZ, command.c_str(),
                    static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
}

inline void remove_run_value() {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, RUN_KEY, L"Lumivane");
}

// The Run key refuses to have its values set or removed, as a locked-down machine's may, until
// this ends.
class RunKeyLocked {
  public:
    RunKeyLocked() {
        HKEY key = open();
        DWORD size = 0;
        RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &size);
        before_.resize(size);
        RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, before_.data(), &size);
        PSECURITY_DESCRIPTOR locked = nullptr;
        ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(D;;0x2;;;WD)(A;;KA;;;WD)",
                                                             SDDL_REVISION_1, &locked, nullptr);
        const LSTATUS set = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, locked);
        LocalFree(locked);
        RegCloseKey(key);
        if (set != ERROR_SUCCESS)
            throw std::runtime_error("cannot lock the Run key: " + std::to_string(set));
    }
    RunKeyLocked(const RunKeyLocked&) = delete;
    RunKeyLocked& operator=(const RunKeyLocked&) = delete;
    ~RunKeyLocked() {
        HKEY key = open();
        RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, before_.data());
        RegCloseKey(key);
    }

  private:
    static HKEY open() {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, READ_CONTROL | WRITE_DAC, &key) !=
            ERROR_SUCCESS)
            throw std::runtime_error("cannot open the Run key");
        return key;
    }

    std::vector<BYTE> before_;
};

// The state the page reads, less what changes by itself: the update check's outcome and the
// number of the last command carried out.
inline Json settled(Json state) {
    for (const char* key : {"update", "last_check", "carried_out"})
        state.erase(key);
    return state;
}

// The page's address split into what requests need.
struct Page {
    std::uint16_t port;
    std::string token;
};
inline Page page_of(const std::string& address) {
    std::smatch m;
    const std::regex form(R"(http://127\.0\.0\.1:(\d+)/\?t=([A-Za-z0-9_-]{32}))");
    if (!std::regex_match(address, m, form))
        throw std::runtime_error("not a page address: " + address);
    return {static_cast<std::uint16_t>(std::stoi(m[1])), m[2]};
}

inline std::string body_of(const std::string& answer) {
    const std::size_t at = answer.find("\r\n\r\n");
    return at == std::string::npos ? "" : answer.substr(at + 4);
}

inline Json post(const Page& page, const std::string& name, const Json& body = Json::object()) {
    const std::string text = line_text(body);
    const std::string answer =
        http(page.port,
             "POST /api/" + name + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(page.port) +
                 "\r\nX-Token: " + page.token +
                 "\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text);
    return Json::parse(body_of(answer));
}

inline Json get(const Page& page, const std::string& path) {
    return Json::parse(body_of(http(
        page.port, "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(page.port) +
                       "\r\nX-Token: " + page.token + "\r\n\r\n")));
}

// A settings file of the defaults, so that a start is not the very first one.
inline void write_defaults(const AppFolder& app, const Json& changes = Json::object()) {
    Json cfg = {{"mode", "mix"},
                {"hours", 8},
                {"moving_share", 0.5},
                {"fps", 24},
                {"styles", {"blocks", "spectrum", "aura", "void", "chrome"}},
                {"pause_covered", true}};
    cfg.update(changes);
    fs::create_directories(app.data());
    write_file(app.data() / "config.json", cfg.dump());
}

// The page of the running app in `app`: a second start makes it open its window, whose command
// line holds the address.
inline Page open_page(const AppFolder& app) {
    const Process second = app.start();
    const std::optional<std::string> address = app.page_address();
    if (!address)
        throw std::runtime_error("no window process");
    return page_of(*address);
}

// The log's "new <look> <seed> <moving|still>" lines, each as its three words.
inline std::vector<std::vector<std::string>> new_lines(const std::string& log) {
    std::vector<std::vector<std::string>> out;
    const std::regex line(R"( new (\S+) (\S+) (moving|still)\r\n)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator();
         ++it)
        out.push_back({(*it)[1], (*it)[2], (*it)[3]});
    return out;
}

}  // namespace lumivane::testing
