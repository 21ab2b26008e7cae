// Inside the installer shell: the small pieces that its files share.
#pragma once

#include "platform.h"

#include <cstddef>

// Reports `text` in a modal message box captioned "Error", with an OK button and no icon, owned
// by `owner` (null before the square exists); returns once the user has closed it.
inline void ReportError(HWND owner, LPCSTR text) {
    MessageBoxA(owner, text, "Error", MB_OK);
}

// Whether the `length` characters at `text` spell `lowerCase` exactly, the letters A to Z taken
// in either case; nothing else is folded, whatever the code page.
inline bool EqualsFoldingAsciiLetters(const char* text, std::size_t length, const char* lowerCase) {
    for (std::size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (lowerCase[i] == '\0' || c != lowerCase[i])
            return false;
    }
    return lowerCase[length] == '\0';
}
