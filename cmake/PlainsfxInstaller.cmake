# plainsfx_add_installer(<target> PAYLOAD <folder-or-zip> [ARCH win32|win64] [OUTPUT <file>]
#                        [DEPENDS <file-or-target>...]
#                        [ICON <file.ico>]
#                        [PRODUCT_NAME <text>] [PRODUCT_VERSION <n.n.n.n>]
#                        [FILE_VERSION <n.n.n.n>] [COMPANY <text>] [DESCRIPTION <text>]
#                        [COPYRIGHT <text>] [ORIGINAL_FILENAME <name>]
#                        [VERSION_STRINGS <key>=<value>...]
#                        [EXECUTION_LEVEL asInvoker|highestAvailable|requireAdministrator])
#
# Adds <target>, built by default, which makes the installer OUTPUT (by default <target>.exe in
# the current binary folder) with plainsfx-pack: the payload, a folder or a ZIP archive with
# setup.exe at its top, written into the stub of ARCH.
#
#   ARCH     win32 or win64; by default the build's own (a native build: win32).
#   The stub PLAINSFX_STUB_WIN32 or PLAINSFX_STUB_WIN64 when set (a prebuilt stub), else the
#            installed one for ARCH when this file came with find_package(plainsfx), else the one
#            this project builds for ARCH: the Windows build's own, or in a native build the one
#            cross-built beside the packer (PLAINSFX_WINDOWS_STUBS).
#   Packer   PLAINSFX_PACKER when set (a plainsfx-pack program that runs on the build machine),
#            else the installed one when this file came with find_package(plainsfx), else the
#            build's own plainsfx-pack: in a cross build through CMAKE_CROSSCOMPILING_EMULATOR
#            (under Wine in the prefix PLAINSFX_WINEPREFIX, or Wine's default one when that is
#            empty).
#
# Branding, as plainsfx-pack's options of the same names (tools/pack/pack.h says what each
# does); an argument left out or empty leaves that part as the stub has it:
#   ICON               an .ico file: the installer's icon (--icon)
#   PRODUCT_NAME, PRODUCT_VERSION, FILE_VERSION, COMPANY, DESCRIPTION, COPYRIGHT,
#   ORIGINAL_FILENAME  the version details (--product-name, --product-version, --file-version,
#                      --company, --description, --copyright, --original-filename); the two
#                      versions are one to four numbers, such as ${PROJECT_VERSION}
#   VERSION_STRINGS    further strings of the version details, each KEY=VALUE
#                      (--version-string); a value holds no semicolon, CMake's list separator
#   EXECUTION_LEVEL    the level the manifest asks for (--execution-level)
# Texts are UTF-8, as CMake reads its files.
#
# The installer is made again when the packer, the stub, the icon or the payload changes: the
# ZIP, or every file in the payload folder (found again each time CMake runs), and whatever
# DEPENDS names. A folder that the build itself fills names the step that fills it in DEPENDS.
include_guard(GLOBAL)

set(PLAINSFX_PACKER "" CACHE FILEPATH
    "A plainsfx-pack that runs on the build machine, for plainsfx_add_installer")
set(PLAINSFX_STUB_WIN32 "" CACHE FILEPATH "A prebuilt win32 stub for plainsfx_add_installer")
set(PLAINSFX_STUB_WIN64 "" CACHE FILEPATH "A prebuilt win64 stub for plainsfx_add_installer")

# The stubs this project builds, or an installation has, register here:
# plainsfx_register_stub(<arch> <file> <target-that-makes-it-or-"">).
function(plainsfx_register_stub arch file target)
    set_property(GLOBAL PROPERTY PLAINSFX_STUB_FILE_${arch} ${file})
    set_property(GLOBAL PROPERTY PLAINSFX_STUB_TARGET_${arch} ${target})
endfunction()

# An installed plainsfx-pack, which runs on the build machine whatever the build makes, registers
# here (plainsfxConfig.cmake does): plainsfx_register_packer(<file>).
function(plainsfx_register_packer file)
    set_property(GLOBAL PROPERTY PLAINSFX_PACKER_FILE ${file})
endfunction()

function(plainsfx_add_installer target)
    set(version_arguments PRODUCT_NAME PRODUCT_VERSION FILE_VERSION COMPANY DESCRIPTION
        COPYRIGHT ORIGINAL_FILENAME)
    set(version_options --product-name --product-version --file-version --company --description
        --copyright --original-filename)
    cmake_parse_arguments(PARSE_ARGV 1 ARG ""
        "PAYLOAD;ARCH;OUTPUT;ICON;EXECUTION_LEVEL;${version_arguments}"
        "DEPENDS;VERSION_STRINGS")
    if(NOT ARG_PAYLOAD)
        message(FATAL_ERROR "plainsfx_add_installer(${target}): PAYLOAD is required")
    endif()
    if(NOT ARG_ARCH)
        set(ARG_ARCH ${PLAINSFX_ARCH})
        if(NOT ARG_ARCH)
            set(ARG_ARCH win32)
        endif()
    endif()
    if(NOT ARG_ARCH MATCHES "^win(32|64)$")
        message(FATAL_ERROR "plainsfx_add_installer(${target}): ARCH is win32 or win64")
    endif()
    if(NOT ARG_OUTPUT)
        set(ARG_OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${target}.exe)
    endif()
    cmake_path(ABSOLUTE_PATH ARG_PAYLOAD NORMALIZE)
    cmake_path(ABSOLUTE_PATH ARG_OUTPUT BASE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} NORMALIZE)

    # The stub.
    string(TOUPPER ${ARG_ARCH} upper)
    set(stub ${PLAINSFX_STUB_${upper}})
    set(depends ${ARG_DEPENDS})
    if(NOT stub)
        get_property(stub GLOBAL PROPERTY PLAINSFX_STUB_FILE_${ARG_ARCH})
        get_property(stub_target GLOBAL PROPERTY PLAINSFX_STUB_TARGET_${ARG_ARCH})
        if(NOT stub)
            message(FATAL_ERROR "plainsfx_add_installer(${target}): no ${ARG_ARCH} stub here "
                                "(none built, none installed); name one with "
                                "PLAINSFX_STUB_${upper}")
        endif()
        list(APPEND depends ${stub_target})
    endif()
    list(APPEND depends ${stub})

    # The packer, and how it names files.
    set(prefix "")
    get_property(installed_packer GLOBAL PROPERTY PLAINSFX_PACKER_FILE)
    if(PLAINSFX_PACKER)
        set(packer ${PLAINSFX_PACKER})
        list(APPEND depends ${PLAINSFX_PACKER})
    elseif(installed_packer)
        set(packer ${installed_packer})
        list(APPEND depends ${installed_packer})
    elseif(NOT CMAKE_CROSSCOMPILING)
        set(packer $<TARGET_FILE:plainsfx-pack>)
        list(APPEND depends plainsfx-pack)
    elseif(CMAKE_CROSSCOMPILING_EMULATOR)
        set(packer ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:plainsfx-pack>)
        list(APPEND depends plainsfx-pack)
        if(CMAKE_CROSSCOMPILING_EMULATOR MATCHES "wine")
            # Wine's Z: drive is the machine's root; quiet, and never offering to install Mono
            # or Gecko; the command line read as UTF-8, as the texts of the branding are.
            set(prefix Z:)
            set(environment WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=" LC_ALL=C.UTF-8)
            if(PLAINSFX_WINEPREFIX)
                list(APPEND environment WINEPREFIX=${PLAINSFX_WINEPREFIX})
            endif()
            set(packer ${CMAKE_COMMAND} -E env ${environment} ${packer})
        endif()
    else()
        message(FATAL_ERROR "plainsfx_add_installer(${target}): a cross build runs its "
                            "plainsfx-pack through CMAKE_CROSSCOMPILING_EMULATOR, or names a "
                            "native one with PLAINSFX_PACKER")
    endif()

    # Branding.
    set(branding)
    if(ARG_ICON)
        cmake_path(ABSOLUTE_PATH ARG_ICON NORMALIZE)
        if(NOT EXISTS ${ARG_ICON} AND NOT ARG_DEPENDS)
            message(FATAL_ERROR "plainsfx_add_installer(${target}): no icon ${ARG_ICON}, and "
                                "no DEPENDS that makes it")
        endif()
        list(APPEND branding --icon ${prefix}${ARG_ICON})
        list(APPEND depends ${ARG_ICON})
    endif()
    foreach(argument option IN ZIP_LISTS version_arguments version_options)
        if(NOT "${ARG_${argument}}" STREQUAL "")
            list(APPEND branding ${option} ${ARG_${argument}})
        endif()
    endforeach()
    foreach(string IN LISTS ARG_VERSION_STRINGS)
        if(NOT string MATCHES "^[^=]+=")
            message(FATAL_ERROR "plainsfx_add_installer(${target}): VERSION_STRINGS takes "
                                "KEY=VALUE, not ${string}")
        endif()
        list(APPEND branding --version-string ${string})
    endforeach()
    if(ARG_EXECUTION_LEVEL)
        if(NOT ARG_EXECUTION_LEVEL MATCHES "^(asInvoker|highestAvailable|requireAdministrator)$")
            message(FATAL_ERROR "plainsfx_add_installer(${target}): EXECUTION_LEVEL is "
                                "asInvoker, highestAvailable or requireAdministrator")
        endif()
        list(APPEND branding --execution-level ${ARG_EXECUTION_LEVEL})
    endif()

    # The payload's files; one that the build makes is followed through DEPENDS.
    if(IS_DIRECTORY ${ARG_PAYLOAD})
        file(GLOB_RECURSE payload_files CONFIGURE_DEPENDS LIST_DIRECTORIES false
             ${ARG_PAYLOAD}/*)
        list(APPEND depends ${payload_files})
    elseif(EXISTS ${ARG_PAYLOAD})
        list(APPEND depends ${ARG_PAYLOAD})
    elseif(NOT ARG_DEPENDS)
        message(FATAL_ERROR "plainsfx_add_installer(${target}): no payload ${ARG_PAYLOAD}, and "
                            "no DEPENDS that makes it")
    endif()

    add_custom_command(
        OUTPUT ${ARG_OUTPUT}
        COMMAND ${packer} ${prefix}${ARG_PAYLOAD} -o ${prefix}${ARG_OUTPUT} --arch ${ARG_ARCH}
                --stub ${prefix}${stub} ${branding}
        DEPENDS ${depends}
        COMMENT "Packing ${ARG_PAYLOAD} into ${ARG_OUTPUT}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${ARG_OUTPUT})
    set_target_properties(${target} PROPERTIES PLAINSFX_INSTALLER_FILE ${ARG_OUTPUT})
endfunction()
