// What Windows itself reads of an installer's branding, for the checks under Wine and the
// README's picture; built by the Windows builds only.
//
//     installer_details INSTALLER [KEY...]            prints a report on standard output
//     installer_details INSTALLER --window [KEY...]   shows the same in a window until closed
//
// The version details through the version library (GetFileVersionInfoSizeA,
// GetFileVersionInfoA, VerQueryValueA, and VerQueryValueW for the text beyond the ANSI code
// page), the icon through the shell (ExtractIconExA, SHGetFileInfoA) and the loader
// (LoadImageA on the installer loaded as a data file, in every size its icon group names):
//
//     version-size 372
//     fixed feef04bd 00010000 1.2.3.0 1.2.3.0 0000003f 00000000 00040004 00000001 00000000
//     translation 0409 04b0
//     string CompanyName Zo Quillet             (UTF-8, from VerQueryValueW)
//     ansi CompanyName Zo Quillet               (VerQueryValueA)
//     missing Comments                          (a KEY the table does not have)
//     extract 1 32x32 16x16                     (ExtractIconExA: icons, large, small)
//     shell 32x32                               (SHGetFileInfoA's large icon)
//     group 5                                   (the first icon group's images)
//     image 16x16 4 16x16                       (asked, bits, what LoadImageA gave)
//
// Exit status 0, or 1 when the installer cannot be read at all.
#include <windows.h>

#include <shellapi.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Details {
    std::vector<std::string> lines;       // the report
    std::vector<std::wstring> shownLines; // what the window shows
    HICON shellIcon = nullptr;
    std::vector<HICON> icons; // one for each image of the group, in its size
    std::vector<int> sides;
};

std::string Utf8(const wchar_t* text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(length > 0 ? static_cast<std::size_t>(length) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
    result.resize(result.size() - 1);
    return result;
}

std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

std::string Format(const char* format, ...) {
    char buffer[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    return buffer;
}

std::string IconSize(HICON icon) {
    ICONINFO info{};
    BITMAP bitmap{};
    if (icon == nullptr || !GetIconInfo(icon, &info))
        return "none";
    GetObjectA(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    const int height = info.hbmColor != nullptr ? bitmap.bmHeight : bitmap.bmHeight / 2;
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return Format("%dx%d", bitmap.bmWidth, height);
}

void ReadVersion(const char* path, const std::vector<std::string>& keys, Details* details) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    details->lines.push_back(Format("version-size %lu", static_cast<unsigned long>(size)));
    if (size == 0)
        return;
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(path, 0, size, block.data())) {
        details->lines.push_back("version-read failed");
        return;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length) &&
        length >= sizeof *fixed) {
        const auto version = [](DWORD high, DWORD low) {
            return Format("%lu.%lu.%lu.%lu", static_cast<unsigned long>(HIWORD(high)),
                          static_cast<unsigned long>(LOWORD(high)),
                          static_cast<unsigned long>(HIWORD(low)),
                          static_cast<unsigned long>(LOWORD(low)));
        };
        const std::string file = version(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
        const std::string product = version(fixed->dwProductVersionMS, fixed->dwProductVersionLS);
        details->lines.push_back(Format("fixed %08lx %08lx %s %s %08lx %08lx %08lx %08lx %08lx",
                                        static_cast<unsigned long>(fixed->dwSignature),
                                        static_cast<unsigned long>(fixed->dwStrucVersion),
                                        file.c_str(), product.c_str(),
                                        static_cast<unsigned long>(fixed->dwFileFlagsMask),
                                        static_cast<unsigned long>(fixed->dwFileFlags),
                                        static_cast<unsigned long>(fixed->dwFileOS),
                                        static_cast<unsigned long>(fixed->dwFileType),
                                        static_cast<unsigned long>(fixed->dwFileSubtype)));
        details->shownLines.push_back(L"File version (fixed part): " + Wide(file));
        details->shownLines.push_back(L"Product version (fixed part): " + Wide(product));
    }
    WORD* translation = nullptr;
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translation), &length) ||
        length < 4) {
        details->lines.push_back("translation none");
        return;
    }
    details->lines.push_back(Format("translation %04x %04x", translation[0], translation[1]));
    char language[128] = "";
    VerLanguageNameA(translation[0], language, sizeof language);
    details->shownLines.push_back(L"Language: " + Wide(language));

    for (const std::string& key : keys) {
        const std::string subBlock =
            Format("\\StringFileInfo\\%04x%04x\\%s", translation[0], translation[1], key.c_str());
        wchar_t* wide = nullptr;
        char* ansi = nullptr;
        UINT wideLength = 0;
        UINT ansiLength = 0;
        const std::wstring wideBlock = Wide(subBlock);
        if (!VerQueryValueW(block.data(), wideBlock.c_str(), reinterpret_cast<void**>(&wide),
                            &wideLength)) {
            details->lines.push_back("missing " + key);
            continue;
        }
        details->lines.push_back("string " + key + " " + Utf8(wide));
        if (VerQueryValueA(block.data(), subBlock.c_str(), reinterpret_cast<void**>(&ansi),
                           &ansiLength))
            details->lines.push_back("ansi " + key + " " + ansi);
        details->shownLines.push_back(Wide(key) + L": " + wide);
    }
}

// Keeps the first name met, the group the shell shows.
BOOL CALLBACK FirstName(HMODULE, LPCSTR, LPSTR name, LONG_PTR found) {
    *reinterpret_cast<LPSTR*>(found) = IS_INTRESOURCE(name) ? name : _strdup(name);
    return FALSE;
}

void ReadIcons(const char* path, Details* details) {
    HICON large = nullptr;
    HICON small = nullptr;
    const UINT count = ExtractIconExA(path, -1, nullptr, nullptr, 0);
    ExtractIconExA(path, 0, &large, &small, 1);
    details->lines.push_back(
        Format("extract %u %s %s", count, IconSize(large).c_str(), IconSize(small).c_str()));
    DestroyIcon(large);
    DestroyIcon(small);

    SHFILEINFOA info{};
    if (SHGetFileInfoA(path, 0, &info, sizeof info, SHGFI_ICON | SHGFI_LARGEICON) != 0)
        details->shellIcon = info.hIcon;
    details->lines.push_back("shell " + IconSize(details->shellIcon));

    // The group's images, each asked for in its own size, as the shell asks for the size it
    // shows.
    HMODULE module =
        LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) {
        details->lines.push_back("group none (the installer does not load as a data file)");
        return;
    }
    LPSTR group = nullptr;
    EnumResourceNamesA(module, MAKEINTRESOURCEA(14), FirstName, reinterpret_cast<LONG_PTR>(&group));
    HRSRC resource =
        group != nullptr ? FindResourceA(module, group, MAKEINTRESOURCEA(14)) : nullptr;
    const BYTE* data = resource != nullptr
                           ? static_cast<const BYTE*>(LockResource(LoadResource(module, resource)))
                           : nullptr;
    const DWORD size = resource != nullptr ? SizeofResource(module, resource) : 0;
    if (data == nullptr || size < 6) {
        details->lines.push_back("group none");
        FreeLibrary(module);
        return;
    }
    const int images = data[4] | (data[5] << 8);
    details->lines.push_back(Format("group %d", images));
    for (int i = 0; i < images && 6 + 14 * (i + 1) <= static_cast<int>(size); ++i) {
        const BYTE* entry = data + 6 + 14 * i;
        const int width = entry[0] != 0 ? entry[0] : 256;
        const int height = entry[1] != 0 ? entry[1] : 256;
        const int bits = entry[6] | (entry[7] << 8);
        HICON icon = static_cast<HICON>(
            LoadImageA(module, group, IMAGE_ICON, width, height, LR_DEFAULTCOLOR));
        details->lines.push_back(
            Format("image %dx%d %d %s", width, height, bits, IconSize(icon).c_str()));
        details->icons.push_back(icon);
        details->sides.push_back(width);
    }
    FreeLibrary(module);
}

LRESULT CALLBACK DetailsWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto* details =
        reinterpret_cast<const Details*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == WM_PAINT && details != nullptr) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(dc, TRANSPARENT);
        // The icon as the shell shows the file, then each image in its own size.
        int x = 16;
        const int baseline = 16 + 256;
        if (details->shellIcon != nullptr)
            DrawIconEx(dc, x, baseline - 32, details->shellIcon, 32, 32, 0, nullptr, DI_NORMAL);
        x += 32 + 24;
        for (std::size_t i = 0; i < details->icons.size(); ++i) {
            const int side = details->sides[i];
            DrawIconEx(dc, x, baseline - side, details->icons[i], side, side, 0, nullptr,
                       DI_NORMAL);
            x += side + 16;
        }
        int y = baseline + 16;
        for (const std::wstring& line : details->shownLines) {
            TextOutW(dc, 16, y, line.c_str(), static_cast<int>(line.size()));
            y += 18;
        }
        EndPaint(window, &paint);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int ShowWindowOf(const char* path, const Details& details) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DetailsWindow;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = "InstallerDetails";
    RegisterClassA(&windowClass);
    const std::string title = std::string("Installer details: ") + path;
    const int width = 16 + 32 + 24 + 256 + 48 + 32 + 24 + 16 + 4 * 16 + 120;
    const int height = 16 + 256 + 16 + 18 * static_cast<int>(details.shownLines.size()) + 16;
    HWND window =
        CreateWindowExA(0, windowClass.lpszClassName, title.c_str(), WS_POPUP | WS_BORDER, 40, 40,
                        width, height, nullptr, nullptr, windowClass.hInstance, nullptr);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&details));
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: installer_details INSTALLER [--window] [KEY...]\n");
        return 2;
    }
    const char* path = argv[1];
    bool window = false;
    std::vector<std::string> keys;
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--window")
            window = true;
        else
            keys.push_back(argv[i]);
    }
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
        std::fprintf(stderr, "installer_details: %s: not found\n", path);
        return 1;
    }
    Details details;
    ReadVersion(path, keys, &details);
    ReadIcons(path, &details);
    if (window)
        return ShowWindowOf(path, details);
    for (const std::string& line : details.lines)
        std::printf("%s\n", line.c_str());
    return 0;
}
