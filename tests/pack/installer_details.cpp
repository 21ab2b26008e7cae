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
//     shell 32x32 own                           (SHGetFileInfoA's large icon: the one
//                                                ExtractIconExA gives, or "other")
//     group 5                                   (the first icon group's images)
//     image 16x16 4 16x16                       (asked, bits, what LoadImageA gave)
//
// Exit status 0, or 1 when the installer cannot be read at all.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Details {
    std::vector<std::string> lines; // the report
    std::wstring fileName;          // what the window shows
    std::vector<std::wstring> shownLines;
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

// The name Windows' file properties give a string of the version details.
std::wstring Label(const std::string& key) {
    const struct {
        const char* key;
        const wchar_t* label;
    } labels[] = {{"FileDescription", L"File description"},  {"FileVersion", L"File version"},
                  {"ProductName", L"Product name"},          {"ProductVersion", L"Product version"},
                  {"LegalCopyright", L"Copyright"},          {"CompanyName", L"Company"},
                  {"OriginalFilename", L"Original filename"}};
    for (const auto& known : labels)
        if (key == known.key)
            return known.label;
    return Wide(key);
}

// The icon's colour pixels, 32 bits each, for telling two icons apart.
std::vector<DWORD> IconPixels(HICON icon) {
    ICONINFO info{};
    if (icon == nullptr || !GetIconInfo(icon, &info))
        return {};
    BITMAP bitmap{};
    const HBITMAP colour = info.hbmColor != nullptr ? info.hbmColor : info.hbmMask;
    GetObjectA(colour, sizeof bitmap, &bitmap);
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = bitmap.bmWidth;
    format.bmiHeader.biHeight = -bitmap.bmHeight;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    std::vector<DWORD> pixels(static_cast<std::size_t>(bitmap.bmWidth) *
                              static_cast<std::size_t>(bitmap.bmHeight));
    HDC dc = GetDC(nullptr);
    GetDIBits(dc, colour, 0, static_cast<UINT>(bitmap.bmHeight), pixels.data(), &format,
              DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return pixels;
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
        details->shownLines.push_back(L"File version, fixed part: " + Wide(file));
        details->shownLines.push_back(L"Product version, fixed part: " + Wide(product));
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
        details->shownLines.push_back(Label(key) + L": " + wide);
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

    // The shell's icon for the file: the installer's own, or one it shows for any file.
    SHFILEINFOA info{};
    if (SHGetFileInfoA(path, 0, &info, sizeof info, SHGFI_ICON | SHGFI_LARGEICON) != 0)
        details->shellIcon = info.hIcon;
    const bool own =
        !IconPixels(large).empty() && IconPixels(details->shellIcon) == IconPixels(large);
    details->lines.push_back("shell " + IconSize(details->shellIcon) + (own ? " own" : " other"));
    DestroyIcon(large);
    DestroyIcon(small);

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

// The window's layout: a margin, the file's name, a row of icons on one baseline with their
// sizes beneath, then a line for each detail.
constexpr int MARGIN = 16;
constexpr int GAP = 16;
constexpr int LINE = 18;
constexpr int ICON_ROW = 256;

LRESULT CALLBACK DetailsWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto* details =
        reinterpret_cast<const Details*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == WM_PAINT && details != nullptr) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        SetBkMode(dc, TRANSPARENT);
        LOGFONTA font{};
        GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
        font.lfWeight = FW_BOLD;
        HFONT bold = CreateFontIndirectA(&font);
        SelectObject(dc, bold);
        TextOutW(dc, MARGIN, MARGIN, details->fileName.c_str(),
                 static_cast<int>(details->fileName.size()));
        SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        DeleteObject(bold);

        // The icon as the shell shows the file, then each image of the group in its own size.
        const int baseline = MARGIN + LINE + 8 + ICON_ROW;
        int x = MARGIN;
        const auto label = [&](int left, const std::wstring& text) {
            TextOutW(dc, left, baseline + 4, text.c_str(), static_cast<int>(text.size()));
        };
        if (details->shellIcon != nullptr) {
            DrawIconEx(dc, x, baseline - 32, details->shellIcon, 32, 32, 0, nullptr, DI_NORMAL);
            label(x, L"shell");
            x += 32 + 2 * GAP;
        }
        for (std::size_t i = 0; i < details->icons.size(); ++i) {
            const int side = details->sides[i];
            DrawIconEx(dc, x, baseline - side, details->icons[i], side, side, 0, nullptr,
                       DI_NORMAL);
            label(x, std::to_wstring(side));
            x += std::max(side, 24) + GAP;
        }
        int y = baseline + 4 + LINE + 8;
        for (const std::wstring& line : details->shownLines) {
            TextOutW(dc, MARGIN, y, line.c_str(), static_cast<int>(line.size()));
            y += LINE;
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

int ShowWindowOf(const Details& details) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DetailsWindow;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = "InstallerDetails";
    RegisterClassA(&windowClass);
    int width = MARGIN + 32 + 2 * GAP;
    for (const int side : details.sides)
        width += std::max(side, 24) + GAP;
    width = std::max(width + MARGIN - GAP, 560);
    const int height = MARGIN + LINE + 8 + ICON_ROW + 4 + LINE + 8 +
                       LINE * static_cast<int>(details.shownLines.size()) + MARGIN;
    HWND window =
        CreateWindowExA(0, windowClass.lpszClassName, "Installer details", WS_POPUP | WS_BORDER, 40,
                        40, width, height, nullptr, nullptr, windowClass.hInstance, nullptr);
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
    const char* name = std::max(std::strrchr(path, '\\'), std::strrchr(path, '/'));
    details.fileName = Wide(name != nullptr ? name + 1 : path);
    ReadVersion(path, keys, &details);
    ReadIcons(path, &details);
    if (window)
        return ShowWindowOf(details);
    for (const std::string& line : details.lines)
        std::printf("%s\n", line.c_str());
    return 0;
}
