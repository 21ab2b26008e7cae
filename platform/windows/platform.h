// The platform seam, Windows side: the real Win32 headers. Logic files include "platform.h"
// and never <windows.h> directly, so that the Linux build can put its own layer in its place.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// The shell's file operations (SHFileOperationA), which the lean <windows.h> leaves out.
#include <shellapi.h>

#include "../text_output.h"
