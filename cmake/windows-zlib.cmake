# zlib for the Windows builds, made from Debian's source of the very zlib that the native build
# uses (bookworm's zlib1g, upstream 1.2.13), built for size because it travels inside every
# installer.
#
# The stub calls inflateInit2 (raw deflate), inflate, inflateEnd and crc32, so it needs
# inflate.c with inffast.c and inftrees.c, crc32.c, adler32.c (inflate refers to it for zlib
# streams) and zutil.c (the default allocators). deflate.c and trees.c are here for
# plainsfx-pack: a static library hands the linker only the members a program refers to, so
# the stub still takes in no deflate code (its link map shows it).
#
# Options, all documented by zlibCompileFlags() in zlib.h, which reports them at run time:
#   BUILDFIXED        inflate builds its fixed-code tables on first use instead of carrying them
#   DYNAMIC_CRC_TABLE crc32 builds its tables on first use (the first crc32 call pays for it)
#   NO_GZIP           no gzip header or trailer handling: ZIP entries are raw deflate
# Both "first use" options rewrite static tables without a lock; zlib.h calls them not
# thread-safe. Every user here calls zlib from one thread only. The tables live in .bss, which
# costs nothing in the file (as long as they are not built with -fdata-sections, below).
#
# Every Windows target links this zlib (through ZLIB::ZLIB), so that the Windows tests exercise
# the zlib the product ships; the native builds keep Debian's zlib1g-dev.
#
# The source comes from Debian's archive through apt-get source, with a package list of the
# build's own (the machine's apt configuration is not touched), and is checked against a pinned
# SHA-256. It is kept in PLAINSFX_DOWNLOAD_DIR (build/downloads of the source tree), which every
# build folder shares, the Windows stubs that a native build makes beside its packer included;
# PLAINSFX_ZLIB_TARBALL names a copy to use instead (for a machine without network access). Only
# the files built here are extracted, into the build folder.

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

set(PLAINSFX_DOWNLOAD_DIR ${PROJECT_SOURCE_DIR}/build/downloads CACHE PATH
    "Where the Windows builds keep the zlib source they fetch, shared by every build folder")

set(zlib_dir ${CMAKE_BINARY_DIR}/zlib)
set(zlib_download ${PLAINSFX_DOWNLOAD_DIR}/zlib)

function(plainsfx_zlib_fail reason)
    message(FATAL_ERROR "zlib for the Windows build: ${reason}\n"
        "The Windows builds make zlib from Debian's source package zlib "
        "${PLAINSFX_ZLIB_DEBIAN_VERSION} (file ${PLAINSFX_ZLIB_TARBALL_NAME}, SHA-256 "
        "${PLAINSFX_ZLIB_TARBALL_SHA256}), fetched with apt-get source from "
        "deb.debian.org. Give a local copy with -DPLAINSFX_ZLIB_TARBALL=/path/to/it when this "
        "machine cannot fetch it.")
endfunction()

# Fetches the tarball into zlib_download with apt-get, from bookworm main only.
function(plainsfx_zlib_fetch)
    find_program(PLAINSFX_APT_GET apt-get)
    if(NOT PLAINSFX_APT_GET)
        plainsfx_zlib_fail("apt-get was not found")
    endif()
    file(MAKE_DIRECTORY ${zlib_download}/lists/partial ${zlib_download}/cache)
    file(WRITE ${zlib_download}/sources.list
         "deb-src http://deb.debian.org/debian bookworm main\n")
    set(apt_options
        -q -o Dir::Etc::SourceList=${zlib_download}/sources.list
        -o Dir::Etc::SourceParts=/dev/null
        -o Dir::State::Lists=${zlib_download}/lists
        -o Dir::Cache=${zlib_download}/cache)
    message(STATUS "Fetching zlib ${PLAINSFX_ZLIB_DEBIAN_VERSION} source with apt-get")
    execute_process(COMMAND ${PLAINSFX_APT_GET} ${apt_options} update
                    WORKING_DIRECTORY ${zlib_download}
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0)
        plainsfx_zlib_fail("apt-get update failed:\n${output}")
    endif()
    execute_process(COMMAND ${PLAINSFX_APT_GET} ${apt_options} source --download-only
                            zlib=${PLAINSFX_ZLIB_DEBIAN_VERSION}
                    WORKING_DIRECTORY ${zlib_download}
                    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT status EQUAL 0 OR NOT EXISTS ${zlib_download}/${PLAINSFX_ZLIB_TARBALL_NAME})
        plainsfx_zlib_fail("apt-get source failed:\n${output}")
    endif()
    # The package lists (some 10 MB) served only this download.
    file(REMOVE_RECURSE ${zlib_download}/lists ${zlib_download}/cache)
endfunction()

if(PLAINSFX_ZLIB_TARBALL)
    set(zlib_tarball ${PLAINSFX_ZLIB_TARBALL})
    if(NOT EXISTS ${zlib_tarball})
        plainsfx_zlib_fail("PLAINSFX_ZLIB_TARBALL names ${zlib_tarball}, which does not exist")
    endif()
else()
    # Build folders configured at once (a native build's two stub builds) fetch one at a time.
    set(zlib_tarball ${zlib_download}/${PLAINSFX_ZLIB_TARBALL_NAME})
    file(MAKE_DIRECTORY ${zlib_download})
    file(LOCK ${zlib_download} DIRECTORY GUARD FILE TIMEOUT 600 RESULT_VARIABLE lock_error)
    if(lock_error)
        plainsfx_zlib_fail("cannot lock ${zlib_download}: ${lock_error}")
    endif()
    if(EXISTS ${zlib_tarball})
        file(SHA256 ${zlib_tarball} zlib_hash)
    endif()
    if(NOT zlib_hash STREQUAL PLAINSFX_ZLIB_TARBALL_SHA256)
        file(REMOVE ${zlib_tarball})
        plainsfx_zlib_fetch()
    endif()
    file(LOCK ${zlib_download} DIRECTORY RELEASE)
endif()
file(SHA256 ${zlib_tarball} zlib_hash)
if(NOT zlib_hash STREQUAL PLAINSFX_ZLIB_TARBALL_SHA256)
    plainsfx_zlib_fail("${zlib_tarball} has SHA-256 ${zlib_hash}, not the pinned one")
endif()

# Extract the files built here and nothing else, afresh whenever the tarball changes.
set(zlib_source ${zlib_dir}/${PLAINSFX_ZLIB_TOP})
if(NOT EXISTS ${zlib_dir}/extracted.stamp OR ${zlib_tarball} IS_NEWER_THAN ${zlib_dir}/extracted.stamp)
    file(REMOVE_RECURSE ${zlib_source})
    set(members ${PLAINSFX_ZLIB_SOURCES} ${PLAINSFX_ZLIB_HEADERS} LICENSE)
    list(TRANSFORM members PREPEND ${PLAINSFX_ZLIB_TOP}/)
    file(ARCHIVE_EXTRACT INPUT ${zlib_tarball} DESTINATION ${zlib_dir} PATTERNS ${members})
    file(TOUCH ${zlib_dir}/extracted.stamp)
endif()

list(TRANSFORM PLAINSFX_ZLIB_SOURCES PREPEND ${zlib_source}/)
add_library(plainsfx_zlib STATIC ${PLAINSFX_ZLIB_SOURCES})
# Built for size in every build type; zlib's own code keeps zlib's own warnings.
# Without -fdata-sections, the tables built on first use (some 11 KB) stay in .bss.
target_compile_options(plainsfx_zlib PRIVATE -Os -fno-data-sections)
target_compile_definitions(plainsfx_zlib PRIVATE BUILDFIXED DYNAMIC_CRC_TABLE NO_GZIP)
# Callers find this zlib.h before the toolchain's own (-I comes before the system folders).
target_include_directories(plainsfx_zlib PUBLIC ${zlib_source})
add_library(ZLIB::ZLIB ALIAS plainsfx_zlib)
