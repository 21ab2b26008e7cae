// Letter case in narrow names, as Windows compares them: file names, window classes, module
// names and the keys of the start-up file alike. Narrow names are taken in code page 1252
// (Western European, as on most Windows and Wine installations): its letters, ASCII and
// accented, fold to lower case in the pairs the platform's case table makes of them. Both
// platform.h headers include this one: the Linux layer compares names by it, and the tools
// judge by it which names Windows would take for one file.
#pragma once

inline char FoldAnsiCase(char c) {
    const auto code = static_cast<unsigned char>(c);
    if ((code >= 'A' && code <= 'Z') || (code >= 0xC0 && code <= 0xDE && code != 0xD7))
        return static_cast<char>(code + 0x20);
    if (code == 0x8A || code == 0x8C || code == 0x8E) // S, OE and Z with caron or ligature
        return static_cast<char>(code + 0x10);
    if (code == 0x9F) // Y with diaeresis
        return static_cast<char>(0xFF);
    return c;
}
