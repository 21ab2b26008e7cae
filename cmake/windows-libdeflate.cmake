# libdeflate for the Windows builds of plainsfx-pack, made from Debian's source of the very
# version the native build links (bookworm's libdeflate-dev, upstream 1.14), pinned by SHA-256
# and fetched and kept as zlib's is (cmake/debian-source.cmake); PLAINSFX_LIBDEFLATE_TARBALL
# names a copy to use instead.
#
# Only the compressor is built (deflate_compress.c, with utils.c for its allocator): the packer
# deflates with it, and inflating stays with zlib, which the stub carries. The stub never links
# this library.

set(PLAINSFX_LIBDEFLATE_DEBIAN_VERSION "1.14-1")
set(PLAINSFX_LIBDEFLATE_TARBALL_NAME "libdeflate_1.14.orig.tar.gz")
set(PLAINSFX_LIBDEFLATE_TARBALL_SHA256
    "89e7df898c37c3427b0f39aadcf733731321a278771d20fc553f92da8d4808ac")
set(PLAINSFX_LIBDEFLATE_TOP "libdeflate-1.14")
set(PLAINSFX_LIBDEFLATE_SOURCES lib/deflate_compress.c lib/utils.c)
set(PLAINSFX_LIBDEFLATE_HEADERS
    libdeflate.h common_defs.h lib/lib_common.h lib/deflate_compress.h lib/deflate_constants.h
    lib/matchfinder_common.h lib/hc_matchfinder.h lib/ht_matchfinder.h lib/bt_matchfinder.h
    lib/cpu_features_common.h lib/x86/cpu_features.h lib/x86/matchfinder_impl.h
    lib/arm/cpu_features.h lib/arm/matchfinder_impl.h)

set(PLAINSFX_LIBDEFLATE_TARBALL "" CACHE FILEPATH
    "A local copy of ${PLAINSFX_LIBDEFLATE_TARBALL_NAME} to build the Windows libdeflate from")

include(${CMAKE_CURRENT_LIST_DIR}/debian-source.cmake)
plainsfx_debian_source(libdeflate_tarball PACKAGE libdeflate
                       VERSION ${PLAINSFX_LIBDEFLATE_DEBIAN_VERSION}
                       FILE ${PLAINSFX_LIBDEFLATE_TARBALL_NAME}
                       SHA256 ${PLAINSFX_LIBDEFLATE_TARBALL_SHA256}
                       LOCAL PLAINSFX_LIBDEFLATE_TARBALL)
set(libdeflate_dir ${CMAKE_BINARY_DIR}/libdeflate)
set(libdeflate_source ${libdeflate_dir}/${PLAINSFX_LIBDEFLATE_TOP})
plainsfx_extract_members(${libdeflate_tarball} ${libdeflate_dir} ${PLAINSFX_LIBDEFLATE_TOP}
                         ${PLAINSFX_LIBDEFLATE_SOURCES} ${PLAINSFX_LIBDEFLATE_HEADERS} COPYING)

list(TRANSFORM PLAINSFX_LIBDEFLATE_SOURCES PREPEND ${libdeflate_source}/)
add_library(plainsfx_libdeflate STATIC ${PLAINSFX_LIBDEFLATE_SOURCES})
# Built for speed in every build type (the packer's time is mostly here); libdeflate's own code
# keeps its own warnings.
target_compile_options(plainsfx_libdeflate PRIVATE -O2)
target_include_directories(plainsfx_libdeflate PUBLIC ${libdeflate_source})
add_library(plainsfx::libdeflate ALIAS plainsfx_libdeflate)
