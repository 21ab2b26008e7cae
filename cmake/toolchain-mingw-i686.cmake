# The product: 32-bit Windows through MinGW-w64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(PLAINSFX_MINGW_TRIPLE i686-w64-mingw32)
# 32-bit Windows itself unwinds no DWARF tables: they serve only C++ exceptions, and code built
# with exceptions still gets them where an exception can pass. Elsewhere (C, and the stub's
# code, built without exceptions) they were some 5 KB of the stub.
set(PLAINSFX_MINGW_FLAGS -fno-asynchronous-unwind-tables)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
