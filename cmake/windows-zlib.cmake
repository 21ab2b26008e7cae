# zlib for the Windows builds, made from Debian's source of the very zlib that the native build
# uses (bookworm's zlib1g, upstream 1.2.13), built for size because it travels inside every
# installer.
#
# The stub calls inflateInit2 (raw deflate), inflate, inflateEnd and crc32, so it needs
# inflate.c with inffast.c and inftrees.c, crc32.c, adler32.c (inflate refers to it for zlib
# streams) and zutil.c (the default allocators). deflate.c and trees.c are here for the tests
# that make deflate data of their own (plainsfx-pack deflates with libdeflate,
# cmake/windows-libdeflate.cmake): a static library hands the linker only the members a program
# refers to, so the stub still takes in no deflate code (its link map shows it).
#
# Options, all documented by zlibCompileFlags() in zlib.h, which reports them at run time:
#   BUILDFIXED        inflate builds its fixed-code tables on first use instead of carrying them
#   DYNAMIC_CRC_TABLE crc32 builds its tables on first use (the first crc32 call pays for it)
#   NO_GZIP           no gzip header or trailer handling: ZIP entries are raw deflate
# Both "first use" options rewrite static tables without a lock; zlib.h calls them not
# thread-safe. The stub has one thread; plainsfx-pack computes CRC-32s on several, and has
# zlib build the tables (get_crc_table) before they start. The tables live in .bss, which
# costs nothing in the file (as long as they are not built with -fdata-sections, below).
#
# Every Windows target links this zlib (through ZLIB::ZLIB), so that the Windows tests exercise
# the zlib the product ships; the native builds keep Debian's zlib1g-dev.
#
# The source comes from Debian's archive, pinned by SHA-256 (cmake/debian-source.cmake says how
# it is fetched and kept); PLAINSFX_ZLIB_TARBALL names a copy to use instead (for a machine
# without network access). Only the files built here are extracted, into the build folder.

set(PLAINSFX_ZLIB_DEBIAN_VERSION "1:1.2.13.dfsg-1")
set(PLAINSFX_ZLIB_TARBALL_NAME "zlib_1.2.13.dfsg.orig.tar.bz2")
set(PLAINSFX_ZLIB_TARBALL_SHA256 "71feb7947e3c00ef125f83b79a4e529bde31171e5babe48b391f06758d1ab0a1")
set(PLAINSFX_ZLIB_TOP "zlib-1.2.13.dfsg")
set(PLAINSFX_ZLIB_SOURCES adler32.c crc32.c inffast.c inflate.c inftrees.c zutil.c
                          deflate.c trees.c)
set(PLAINSFX_ZLIB_HEADERS zlib.h zconf.h zutil.h crc32.h inffast.h inffixed.h inflate.h
                          inftrees.h deflate.h trees.h gzguts.h)

set(PLAINSFX_ZLIB_TARBALL "" CACHE FILEPATH
    "A local copy of ${PLAINSFX_ZLIB_TARBALL_NAME} to build the Windows zlib from")

include(${CMAKE_CURRENT_LIST_DIR}/debian-source.cmake)
plainsfx_debian_source(zlib_tarball PACKAGE zlib VERSION ${PLAINSFX_ZLIB_DEBIAN_VERSION}
                       FILE ${PLAINSFX_ZLIB_TARBALL_NAME} SHA256 ${PLAINSFX_ZLIB_TARBALL_SHA256}
                       LOCAL PLAINSFX_ZLIB_TARBALL)
set(zlib_dir ${CMAKE_BINARY_DIR}/zlib)
set(zlib_source ${zlib_dir}/${PLAINSFX_ZLIB_TOP})
plainsfx_extract_members(${zlib_tarball} ${zlib_dir} ${PLAINSFX_ZLIB_TOP}
                         ${PLAINSFX_ZLIB_SOURCES} ${PLAINSFX_ZLIB_HEADERS} LICENSE)

list(TRANSFORM PLAINSFX_ZLIB_SOURCES PREPEND ${zlib_source}/)
add_library(plainsfx_zlib STATIC ${PLAINSFX_ZLIB_SOURCES})
# Built for size in every build type; zlib's own code keeps zlib's own warnings.
# Without -fdata-sections, the tables built on first use (some 11 KB) stay in .bss.
target_compile_options(plainsfx_zlib PRIVATE -Os -fno-data-sections)
target_compile_definitions(plainsfx_zlib PRIVATE BUILDFIXED DYNAMIC_CRC_TABLE NO_GZIP)
# Callers find this zlib.h before the toolchain's own (-I comes before the system folders).
target_include_directories(plainsfx_zlib PUBLIC ${zlib_source})
add_library(ZLIB::ZLIB ALIAS plainsfx_zlib)
