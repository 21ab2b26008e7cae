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

// The 64-bit headers name the user-data slot only GWLP_USERDATA; it is the same slot, and
// SetWindowLongA and GetWindowLongA reach its low 32 bits on both builds.
#ifndef GWL_USERDATA
#define GWL_USERDATA GWLP_USERDATA
#endif

// The shell's file operations (SHFileOperationA), which the lean <windows.h> leaves out.
#include <shellapi.h>

#include "../ansi_case.h"
#include "../text_output.h"
