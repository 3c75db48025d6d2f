// A stand-in for the programs the app asks to open things (the file manager, the browser): it
// appends one line to the file named by LUMIVANE_RECORD, its own file name and its arguments
// separated by tabs, and ends.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    wchar_t record[32768];
    if (!GetEnvironmentVariableW(L"LUMIVANE_RECORD", record, 32768))
        return 2;
    wchar_t self[32768];
    GetModuleFileNameW(nullptr, self, 32768);
    std::wstring line = self;
    line = line.substr(line.find_last_of(L"\\/") + 1);
    for (int i = 1; i < argc; ++i)
        line += L'\t' + std::wstring(argv[i]);
    line += L'\n';
    FILE* out = _wfopen(record, L"ab");
    if (!out)
        return 1;
    const int n = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, text.data(), n, nullptr, nullptr);
    std::fputs(text.c_str(), out);
    std::fclose(out);
    return 0;
}
