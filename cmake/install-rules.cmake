# What `cmake --install` puts under the prefix, every folder named by GNUInstallDirs:
#   bin/plainsfx-pack, bin/zipread
#   share/plainsfx/plainsfx-stub-win32.exe, plainsfx-stub-win64.exe    where the installed
#       plainsfx-pack finds them (the stubs the native build cross-builds: component "stubs")
#   lib/cmake/plainsfx/    the CMake package: find_package(plainsfx) gives plainsfx_add_installer
#       bound to the installed packer and stubs, and the imported commands plainsfx::pack and
#       plainsfx::zipread
#   share/doc/plainsfx/    README.md, LICENSE, copyright (Debian's machine-readable form, with
#       the licences of the libraries the programs carry), changelog.gz
#   share/man/man1/        plainsfx-pack.1.gz, zipread.1.gz
# (the changelog and the manual pages come from packaging/, made in cmake/packaging.cmake)
# A Windows build installs one flat folder, the Windows zip's: plainsfx-pack.exe, zipread.exe,
# its own stub beside them (component "stubs"), README.md, LICENSE and copyright.
include_guard(GLOBAL)

install(TARGETS plainsfx-pack zipread EXPORT plainsfxTargets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The stubs: a Windows build's own, or the two a native build cross-builds. A native build
# without them installs a packer that needs --stub, and says so when configured and installed.
set(missing_stubs)
foreach(arch IN ITEMS win32 win64)
    get_property(stub GLOBAL PROPERTY PLAINSFX_STUB_FILE_${arch})
    if(stub)
        install(FILES ${stub} DESTINATION ${PLAINSFX_INSTALL_STUBDIR} COMPONENT stubs)
    elseif(NOT WIN32)
        list(APPEND missing_stubs ${arch})
    endif()
endforeach()
if(missing_stubs)
    list(JOIN missing_stubs " and " missing_stubs)
    string(CONCAT no_stubs "this build has no ${missing_stubs} stub (PLAINSFX_WINDOWS_STUBS "
                  "is ${PLAINSFX_WINDOWS_STUBS}, or no MinGW-w64 compiler): the plainsfx-pack "
                  "that `cmake --install` installs needs --stub for it")
    message(STATUS "plainsfx: ${no_stubs}")
    install(CODE "message(WARNING \"plainsfx: ${no_stubs}\")")
endif()

# The CMake package, for native builds: the packer it names runs on the build machine.
if(WIN32)
    return()
endif()
include(CMakePackageConfigHelpers)
set(PLAINSFX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/plainsfx)
set_target_properties(plainsfx-pack PROPERTIES EXPORT_NAME pack)
install(EXPORT plainsfxTargets NAMESPACE plainsfx:: DESTINATION ${PLAINSFX_INSTALL_CMAKEDIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/plainsfxConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/plainsfxConfig.cmake
    INSTALL_DESTINATION ${PLAINSFX_INSTALL_CMAKEDIR}
    PATH_VARS CMAKE_INSTALL_BINDIR PLAINSFX_INSTALL_STUBDIR)
# Before 1.0 a new minor version may change what the package offers, so only the same minor
# version answers (0.1.3 serves a request for 0.1 or 0.1.2, not for 0.2). It offers commands
# that run on the build machine, not libraries to link, so a consumer building for another
# architecture (a 32-bit Windows cross build) finds it too.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/plainsfxConfigVersion.cmake
    COMPATIBILITY SameMinorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/plainsfxConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/plainsfxConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/PlainsfxInstaller.cmake
        DESTINATION ${PLAINSFX_INSTALL_CMAKEDIR})
