# The packages, made by CPack (scripts/package.sh runs it and says which build makes which):
#   a native build: plainsfx_<version>_amd64.deb, and plainsfx-<version>-linux-x86_64.tar.gz of
#       the same installed tree (bin/, share/plainsfx/, lib/cmake/plainsfx/, share/doc/plainsfx/);
#   the win32 build: plainsfx-<version>-windows.zip, one folder with plainsfx-pack.exe,
#       zipread.exe, both stubs beside them (the native build's, as in the other packages:
#       scripts/package.sh names their builds), the README and the licences.
# Programs are stripped. With SOURCE_DATE_EPOCH set, CPack writes that time for every file in
# the archives, so that packages of the same builds come out byte for byte the same.
include_guard(GLOBAL)

set(PLAINSFX_PACKAGE_MAINTAINER "The plainsfx developers <developers@plainsfx.invalid>"
    CACHE STRING "The Debian package's Maintainer field (a placeholder until the project has a public address)")

set(CPACK_PACKAGE_NAME plainsfx)
set(CPACK_PACKAGE_VENDOR "The plainsfx developers")
set(CPACK_PACKAGE_CONTACT ${PLAINSFX_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tiny self-extracting installer stub for 32-bit Windows")
set(CPACK_PACKAGE_DESCRIPTION [=[
plainsfx makes installers for Windows: one small executable carries a ZIP
payload in its own resources, unpacks it into a new temporary folder while
it shows a progress square, and starts the payload's setup.exe.
.
This package holds plainsfx-pack, which writes a folder or a ZIP archive
into a prebuilt stub (both stubs, for 32-bit and 64-bit Windows, are
included); zipread, the payload reader from the command line; and a CMake
package: find_package(plainsfx) gives plainsfx_add_installer().]=])
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_VERBATIM_VARIABLES ON)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME plainsfx-${PROJECT_VERSION}-windows)
else()
    set(CPACK_GENERATOR DEB TGZ)
    set(CPACK_PACKAGE_FILE_NAME plainsfx-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION devel)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    # The dependencies are those of the programs as linked, found by dpkg-shlibdeps.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PLAINSFX_PACKAGE_MAINTAINER})

    # A Debian package carries its changelog and the commands' manual pages, compressed as
    # Debian's tools do it (gzip -9n: no name, no time); the tarball carries the same.
    find_program(PLAINSFX_GZIP gzip REQUIRED)
    foreach(document IN ITEMS changelog plainsfx-pack.1 zipread.1)
        configure_file(${PROJECT_SOURCE_DIR}/packaging/${document}.in
                       ${CMAKE_BINARY_DIR}/${document} @ONLY)
        execute_process(COMMAND ${PLAINSFX_GZIP} -9nc ${CMAKE_BINARY_DIR}/${document}
                        OUTPUT_FILE ${CMAKE_BINARY_DIR}/${document}.gz COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    install(FILES ${CMAKE_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
    install(FILES ${CMAKE_BINARY_DIR}/plainsfx-pack.1.gz ${CMAKE_BINARY_DIR}/zipread.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

include(CPack)
