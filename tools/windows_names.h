// File names as Windows treats them, for the tools' checks before a name from an archive
// reaches the file system.
#pragma once

#include <cstddef>

// CON, PRN, AUX, NUL, COM1-9, LPT1-9 (also with the superscript digits 1 to 3 of the ANSI code
// page), CONIN$ and CONOUT$, in any case, with or without an extension and trailing spaces:
// Windows opens the device for them in every folder. `part` is one name part of `length`
// bytes, without separators.
bool IsDeviceName(const char* part, std::size_t length);

// The first byte of `part` that Windows allows in no file name: < > : " | ? * and the codes 1
// to 31; 0 when there is none.
char ReservedNameCharacter(const char* part, std::size_t length);
