// The C runtime's text-mode output stream, the way the code writes a text file: every line feed
// written is stored as CR LF. On Windows this is the runtime's own fopen(path, "wt"); on Linux
// the layer supplies a stream that does the same through its CreateFileA and WriteFile, so that
// platform names ("C:\...") work there and tests can fail its calls. Both platform.h headers
// include this one.
#pragma once

#include <cstdio>

// Opens `path` for writing in text mode, creating the file or truncating it: fopen(path, "wt").
// Returns null when the file cannot be opened (a folder, a missing folder on the way, a
// read-only file). Write with the C stream calls (fputs, fputc, fwrite); fclose closes the
// stream and answers EOF when a write it had held back failed, so a caller that checks every
// call and fclose knows whether all of it reached the file.
std::FILE* OpenTextOutput(const char* path);
