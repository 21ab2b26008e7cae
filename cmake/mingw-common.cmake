# Shared by both MinGW-w64 toolchains. The -posix compilers are used because GoogleTest needs
# std::mutex, which the default thread model of MinGW's compilers lacks.
set(CMAKE_C_COMPILER ${PLAINSFX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PLAINSFX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PLAINSFX_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${PLAINSFX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Executables carry their runtime and zlib (cmake/windows-zlib.cmake) with them: nothing to
# install beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
