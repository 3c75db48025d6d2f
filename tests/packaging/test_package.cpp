// The package a Windows user unzips, read back the way Windows reads it: its folder holds the
// program, GLFW and the page and nothing else; the executable is a GUI program that needs only
// system DLLs, and its manifest, version information and icon are what the loader, Explorer and
// the file properties see. The build's own executable has the same folders beside it.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumivane/base/win32_text.h"
#include "lumivane/interface/icon_image.h"
#include "lumivane/version.h"

namespace lumivane {
namespace {

namespace fs = std::filesystem;

const fs::path PACKAGE = LUMIVANE_PACKAGE_OUT;  // where the fixture unpacked the ZIP
const fs::path EXE = PACKAGE / "Lumivane" / "Lumivane.exe";

std::string read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every file and folder under `root`, as paths relative to it with forward slashes.
std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        names.insert(fs::relative(entry.path(), root).generic_string());
    return names;
}

// `copy` holds exactly the page's files, byte for byte.
void expect_page(const fs::path& copy) {
    const fs::path source = LUMIVANE_SOURCE_UI;
    ASSERT_TRUE(fs::exists(source / "index.html"));
    EXPECT_EQ(tree(copy), tree(source));
    for (const std::string& name : tree(source)) {
        if (fs::is_regular_file(source / name)) {
            EXPECT_EQ(read_bytes(copy / name), read_bytes(source / name)) << name;
        }
    }
}

// The GLFW that the animated layer loads: a DLL that loads on its own and has the entry points.
void expect_glfw(const fs::path& dll) {
    const HMODULE glfw = LoadLibraryW(dll.wstring().c_str());
    ASSERT_NE(glfw, nullptr) << dll;
    EXPECT_NE(GetProcAddress(glfw, "glfwInit"), nullptr);
    EXPECT_NE(GetProcAddress(glfw, "glfwGetWin32Window"), nullptr);
    FreeLibrary(glfw);
}

// The notices of the software the program and GLFW contain: the statement the IJG licence asks of
// a program that contains its code, and each licence's text, with Windows line ends.
void expect_notices(const fs::path& file) {
    const std::string text = read_bytes(file);
    const char* parts[] = {
        "This software is based in part on the work of the Independent JPEG Group.",
        // libjpeg-turbo: its BSD licence, the IJG's terms and the SIMD code's zlib licence
        "Copyright (C)2009-2023 D. R. Commander.",
        "must reproduce the above copyright notice",
        "(2) If only executable code is distributed, then the accompanying",
        "Copyright (C) 1999-2006, MIYASAKA Masaru.",
        // GLFW
        "Copyright (c) 2006-2019 Camilla L\xc3\xb6wy",
        // nlohmann/json, MIT
        "Copyright 2013-2022 Niels Lohmann",
        "Permission is hereby granted, free of charge",
        // the mingw-w64 runtime, winpthreads and gdtoa among it
        "Copyright 2009-2016 the mingw-w64 project",
        "Copyright 2011-2016 mingw-w64 project",
        "Copyright 1997-2001 Lucent Technologies",
    };
    for (const char* part : parts)
        EXPECT_NE(text.find(part), std::string::npos) << part;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'),
              std::count(text.begin(), text.end(), '\r'))
        << "Windows line ends";
}

TEST(Package, HoldsExactlyTheProgramFolder) {
    std::set<std::string> expected = {"Lumivane",      "Lumivane/Lumivane.exe",
                                      "Lumivane/glfw", "Lumivane/glfw/glfw3.dll",
                                      "Lumivane/ui",   "Lumivane/THIRD-PARTY-NOTICES.txt"};
    for (const std::string& name : tree(LUMIVANE_SOURCE_UI))
        expected.insert("Lumivane/ui/" + name);
    EXPECT_EQ(tree(PACKAGE), expected);
    expect_page(PACKAGE / "Lumivane" / "ui");
    expect_glfw(PACKAGE / "Lumivane" / "glfw" / "glfw3.dll");
    expect_notices(PACKAGE / "Lumivane" / "THIRD-PARTY-NOTICES.txt");
}

TEST(Package, BuiltProgramHasTheSameFoldersBesideIt) {
    const fs::path folder = fs::path(LUMIVANE_BUILT_EXE).parent_path();
    expect_page(folder / "ui");
    expect_glfw(folder / "glfw" / "glfw3.dll");
    expect_notices(folder / "THIRD-PARTY-NOTICES.txt");
}

// --- The executable's headers, read from the file as the loader would.

struct PeFile {
    std::string bytes;
    const IMAGE_NT_HEADERS64* nt = nullptr;

    explicit PeFile(const fs::path& file) : bytes(read_bytes(file)) {
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
        if (bytes.size() < sizeof *dos || dos->e_magic != IMAGE_DOS_SIGNATURE)
            return;
        nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(bytes.data() + dos->e_lfanew);
        if (nt->Signature != IMAGE_NT_SIGNATURE ||
            nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
            nt = nullptr;
    }

    // The file's bytes at a virtual address of the loaded image.
    const char* at(DWORD rva) const {
        const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
        for (int i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section)
            if (rva >= section->VirtualAddress &&
                rva < section->VirtualAddress + section->Misc.VirtualSize)
                return bytes.data() + section->PointerToRawData + (rva - section->VirtualAddress);
        return nullptr;
    }

    std::vector<std::string> imported_dlls() const {
        std::vector<std::string> names;
        const IMAGE_DATA_DIRECTORY& dir =
            nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(at(dir.VirtualAddress));
             entry && entry->Name; ++entry)
            names.emplace_back(at(entry->Name));
        return names;
    }
};

TEST(Executable, IsAWindowsGuiProgramThatNeedsOnlySystemDlls) {
    const PeFile pe(EXE);
    ASSERT_NE(pe.nt, nullptr) << "not a 64-bit Windows executable";
    EXPECT_EQ(pe.nt->FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_EQ(pe.nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);

    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    const std::vector<std::string> dlls = pe.imported_dlls();
    EXPECT_FALSE(dlls.empty());
    for (const std::string& dll : dlls)
        EXPECT_TRUE(fs::exists(fs::path(system) / dll)) << dll << " is not a system DLL";
}

// --- The manifest, as the loader builds the process's activation context from it.

struct ActivationContext {
    HANDLE handle = INVALID_HANDLE_VALUE;

    explicit ActivationContext(const fs::path& exe) {
        const std::wstring path = exe.wstring();
        ACTCTXW request{};
        request.cbSize = sizeof request;
        request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
        request.lpSource = path.c_str();
        request.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
        handle = CreateActCtxW(&request);
    }
    ~ActivationContext() {
        if (handle != INVALID_HANDLE_VALUE)
            ReleaseActCtx(handle);
    }

    std::wstring setting(const wchar_t* space, const wchar_t* name) const {
        wchar_t value[256] = {};
        SIZE_T written = 0;
        if (!QueryActCtxSettingsW(0, handle, space, name, value, std::size(value), &written))
            return L"(none)";
        return value;
    }

    template <class Info>
    std::vector<char> query(ULONG info_class) const {
        SIZE_T size = 0;
        QueryActCtxW(0, handle, nullptr, info_class, nullptr, 0, &size);
        std::vector<char> buffer(std::max<SIZE_T>(size, sizeof(Info)));
        if (!QueryActCtxW(0, handle, nullptr, info_class, buffer.data(), buffer.size(), &size))
            buffer.clear();
        return buffer;
    }
};

// The supported systems as Windows 10 and later report them (MinGW's header has an older layout).
struct Compatibility {
    DWORD count;
    struct {
        GUID id;
        ACTCTX_COMPATIBILITY_ELEMENT_TYPE type;
        ULONGLONG max_version_tested;
    } elements[1];
};

TEST(Executable, ManifestAsksForPerMonitorDpiWindows10AndUserRights) {
    const ActivationContext context(EXE);
    ASSERT_NE(context.handle, INVALID_HANDLE_VALUE)
        << "no manifest the loader accepts, error " << GetLastError();
    EXPECT_EQ(
        context.setting(L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness"),
        L"PerMonitorV2, PerMonitor");
    EXPECT_EQ(
        context.setting(L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware"),
        L"true/pm");

    const auto run_level = context.query<ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION>(
        RunlevelInformationInActivationContext);
    ASSERT_FALSE(run_level.empty());
    const auto* level =
        reinterpret_cast<const ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION*>(run_level.data());
    EXPECT_EQ(level->RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
    EXPECT_EQ(level->UiAccess, 0u);

    const auto compatibility =
        context.query<Compatibility>(CompatibilityInformationInActivationContext);
    ASSERT_FALSE(compatibility.empty());
    const auto* systems = reinterpret_cast<const Compatibility*>(compatibility.data());
    const GUID windows_10_and_11 = {
        0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}};
    ASSERT_EQ(systems->count, 1u);
    EXPECT_EQ(systems->elements[0].type, ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS);
    EXPECT_TRUE(IsEqualGUID(systems->elements[0].id, windows_10_and_11));
}

// Under the program's activation context the loader hands out the side-by-side common controls 6.
TEST(Executable, ManifestBringsCommonControls6) {
    const ActivationContext context(EXE);
    ASSERT_NE(context.handle, INVALID_HANDLE_VALUE);
    ULONG_PTR cookie = 0;
    ASSERT_TRUE(ActivateActCtx(context.handle, &cookie));
    const HMODULE controls = LoadLibraryW(L"comctl32.dll");
    DeactivateActCtx(0, cookie);
    ASSERT_NE(controls, nullptr);
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(controls, path, MAX_PATH);
    std::string folder = narrow(fs::path(path).parent_path().filename().wstring());
    std::transform(folder.begin(), folder.end(), folder.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    EXPECT_NE(folder.find("microsoft.windows.common-controls_6595b64144ccf1df_6."),
              std::string::npos)
        << narrow(path);
}

// --- The version information that the file's properties show.

TEST(Executable, VersionInformationNamesTheProgram) {
    const std::wstring path = EXE.wstring();
    DWORD ignored = 0;
    std::vector<char> info(GetFileVersionInfoSizeW(path.c_str(), &ignored));
    ASSERT_FALSE(info.empty());
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, info.size(), info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
    EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 1));  // 1.0
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);              // .0.0
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(0, 1));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    const auto text = [&](const std::wstring& name) {
        wchar_t* value = nullptr;
        UINT length = 0;
        const std::wstring key = L"\\StringFileInfo\\040904B0\\" + name;
        if (!VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length))
            return std::string("(none)");
        return narrow(value);
    };
    EXPECT_EQ(text(L"ProductName"), APP);
    EXPECT_EQ(text(L"FileDescription"), DESCRIPTION);
    EXPECT_EQ(text(L"FileVersion"), VERSION);
    EXPECT_EQ(text(L"ProductVersion"), VERSION);
    EXPECT_EQ(text(L"OriginalFilename"), "Lumivane.exe");
}

// --- The icon, as Explorer picks and draws it.

#pragma pack(push, 2)
struct GroupEntry {  // one image of an icon group resource
    BYTE width, height, colors, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

// A size x size bitmap's pixels, top row first, as 32-bit BGRA words.
std::vector<std::uint32_t> bitmap_pixels(HBITMAP bitmap, int size) {
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = size;
    format.bmiHeader.biHeight = -size;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * size);
    const HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDIBits(screen, bitmap, 0, size, pixels.data(), &format, DIB_RGB_COLORS), size);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// What Windows makes of an icon image: its colours as RGBA, and for a bitmap image the mask that
// it stores, which must mark exactly the fully transparent pixels for drawing that ignores alpha
// (Windows makes the mask of a PNG image itself).
void expect_icon(HICON icon, int size, bool stored_mask) {
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    const std::vector<std::uint32_t> colour = bitmap_pixels(info.hbmColor, size);
    const std::vector<std::uint32_t> mask = bitmap_pixels(info.hbmMask, size);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);

    const Image orb = icon_image(size);
    Image read(size, size, 4);
    int wrong_mask = 0;
    for (std::size_t i = 0; i < colour.size(); ++i) {
        const std::uint32_t bgra = colour[i];
        const std::uint8_t rgba[] = {std::uint8_t(bgra >> 16), std::uint8_t(bgra >> 8),
                                     std::uint8_t(bgra), std::uint8_t(bgra >> 24)};
        std::copy(std::begin(rgba), std::end(rgba), read.pixels.begin() + 4 * i);
        const bool transparent = (mask[i] & 0xffffff) != 0;
        wrong_mask += transparent != (orb.pixels[4 * i + 3] == 0);
    }
    EXPECT_TRUE(read == orb) << "the icon's pixels differ from icon_image";
    if (stored_mask) {
        EXPECT_EQ(wrong_mask, 0);
    }
}

TEST(Executable, IconHoldsTheOrbDrawnAtEverySizeWindowsUses) {
    const HMODULE exe = LoadLibraryExW(EXE.wstring().c_str(), nullptr,
                                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(exe, nullptr);
    // The first icon group is the one Explorer shows for the file.
    std::vector<ULONG_PTR> groups;
    EnumResourceNamesW(
        exe, RT_GROUP_ICON,
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) -> BOOL {
            reinterpret_cast<std::vector<ULONG_PTR>*>(found)->push_back(
                reinterpret_cast<ULONG_PTR>(name));
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&groups));
    ASSERT_EQ(groups, std::vector<ULONG_PTR>{1});

    const HRSRC group_info = FindResourceW(exe, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
    ASSERT_NE(group_info, nullptr);
    auto* group = static_cast<BYTE*>(LockResource(LoadResource(exe, group_info)));
    const WORD count = reinterpret_cast<const WORD*>(group)[2];
    const auto* entries = reinterpret_cast<const GroupEntry*>(group + 6);

    std::map<int, WORD> ids;  // size -> image resource
    for (int i = 0; i < count; ++i) {
        const int size = entries[i].width ? entries[i].width : 256;
        EXPECT_EQ(entries[i].height, entries[i].width);
        EXPECT_EQ(entries[i].bit_count, 32);
        ids[size] = entries[i].id;
    }
    std::vector<int> sizes;
    for (const auto& [size, id] : ids)
        sizes.push_back(size);
    EXPECT_EQ(sizes, (std::vector<int>{16, 20, 24, 32, 40, 48, 64, 256}));

    for (const auto& [size, id] : ids) {
        SCOPED_TRACE(size);
        // Windows picks the image drawn for exactly this size, and reads back the orb's pixels.
        EXPECT_EQ(LookupIconIdFromDirectoryEx(group, TRUE, size, size, LR_DEFAULTCOLOR), id);
        const HRSRC image_info = FindResourceW(exe, MAKEINTRESOURCEW(id), RT_ICON);
        ASSERT_NE(image_info, nullptr);
        auto* bits = static_cast<BYTE*>(LockResource(LoadResource(exe, image_info)));
        const HICON icon = CreateIconFromResourceEx(bits, SizeofResource(exe, image_info), TRUE,
                                                    0x00030000, size, size, LR_DEFAULTCOLOR);
        ASSERT_NE(icon, nullptr);
        const bool png = std::memcmp(bits, "\x89PNG", 4) == 0;
        expect_icon(icon, size, !png);
        DestroyIcon(icon);
    }
    FreeLibrary(exe);
}

}  // namespace
}  // namespace lumivane
