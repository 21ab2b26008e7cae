// Inside the installer shell: the small pieces that its files share.
#pragma once

#include <cstddef>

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
