# The Windows stubs beside the native packer, so that plainsfx-pack from a native build packs a
# folder with one command: the native build cross-builds plainsfx-stub-win32.exe and
# plainsfx-stub-win64.exe with the MinGW-w64 toolchains, each in a build of this source of its
# own (stubs/<arch> in the build folder, MinSizeRel, the stub alone, PLAINSFX_WERROR as
# here), and copies them into tools/, where plainsfx-pack looks for them. They also serve
# plainsfx_add_installer there.
#
# Only the plain native build does this (PLAINSFX_WINDOWS_STUBS): the sanitizer and fuzzing
# builds have no use for them and stay as fast as they were. The first build configures and
# compiles the two stub builds (some twenty files each); later builds only ask them whether
# anything changed.
include_guard(GLOBAL)

set(default ON)
if(WIN32 OR PLAINSFX_SANITIZE OR PLAINSFX_FUZZ)
    set(default OFF)
endif()
option(PLAINSFX_WINDOWS_STUBS "Cross-build the Windows stubs beside the native plainsfx-pack"
       ${default})
if(NOT PLAINSFX_WINDOWS_STUBS OR WIN32)
    return()
endif()

# The sources the stub builds are made from, when this machine cannot fetch them: the same
# options as a Windows build's own (cmake/windows-zlib.cmake, cmake/windows-libdeflate.cmake,
# which every Windows build configures, the stub's alone included), handed on to both.
set(PLAINSFX_ZLIB_TARBALL "" CACHE FILEPATH
    "A local copy of the zlib source tarball for the Windows stubs beside plainsfx-pack")
set(PLAINSFX_LIBDEFLATE_TARBALL "" CACHE FILEPATH
    "A local copy of the libdeflate source tarball for the Windows stubs beside plainsfx-pack")

include(ExternalProject)
# The two stub builds run beside each other and beside the native build. Under make they share
# its jobserver, so `make -j N` stays N jobs; elsewhere each takes one job.
if(CMAKE_GENERATOR MATCHES "Makefiles")
    set(build_stub $(MAKE) plainsfx_stub)
else()
    set(build_stub ${CMAKE_COMMAND} --build <BINARY_DIR> --target plainsfx_stub --parallel 1)
endif()
foreach(arch IN ITEMS win32 win64)
    if(arch STREQUAL "win32")
        set(triple i686-w64-mingw32)
        set(toolchain ${PROJECT_SOURCE_DIR}/cmake/toolchain-mingw-i686.cmake)
    else()
        set(triple x86_64-w64-mingw32)
        set(toolchain ${PROJECT_SOURCE_DIR}/cmake/toolchain-mingw-x86_64.cmake)
    endif()
    find_program(PLAINSFX_${arch}_STUB_COMPILER NAMES ${triple}-g++-posix)
    if(NOT PLAINSFX_${arch}_STUB_COMPILER)
        message(WARNING "no ${triple} compiler: no ${arch} stub beside plainsfx-pack")
        continue()
    endif()
    set(stub ${CMAKE_BINARY_DIR}/tools/plainsfx-stub-${arch}.exe)
    ExternalProject_Add(plainsfx_stub_${arch}
        SOURCE_DIR ${PROJECT_SOURCE_DIR}
        BINARY_DIR ${CMAKE_BINARY_DIR}/stubs/${arch}
        CMAKE_GENERATOR ${CMAKE_GENERATOR}
        CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${toolchain} -DCMAKE_BUILD_TYPE=MinSizeRel
                   -DPLAINSFX_TESTS=OFF -DPLAINSFX_ZLIB_TARBALL=${PLAINSFX_ZLIB_TARBALL}
                   -DPLAINSFX_WERROR=${PLAINSFX_WERROR}
                   -DPLAINSFX_LIBDEFLATE_TARBALL=${PLAINSFX_LIBDEFLATE_TARBALL}
        BUILD_COMMAND ${build_stub}
        BUILD_ALWAYS TRUE
        INSTALL_COMMAND ${CMAKE_COMMAND} -E copy_if_different
                        <BINARY_DIR>/tools/plainsfx-stub-${arch}.exe ${stub}
        BUILD_BYPRODUCTS ${stub})
    plainsfx_register_stub(${arch} ${stub} plainsfx_stub_${arch})
endforeach()
