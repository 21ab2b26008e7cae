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
# Every function and datum in a section of its own, so that a link with --gc-sections (the
# stub's) drops what nothing refers to. Mind that GCC's PE targets then put zero-initialised
# data into ".data$name" sections, which take room in the file, not in .bss: large zeroed
# tables are built without -fdata-sections (cmake/windows-zlib.cmake).
set(CMAKE_C_FLAGS_INIT "-ffunction-sections -fdata-sections ${PLAINSFX_MINGW_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "-ffunction-sections -fdata-sections ${PLAINSFX_MINGW_FLAGS}")
