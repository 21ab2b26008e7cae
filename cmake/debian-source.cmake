# Source tarballs from Debian's archive for the Windows builds, which make zlib and libdeflate
# from the very versions the native build links (bookworm's packages).
#
# plainsfx_debian_source(<out-var> PACKAGE <name> VERSION <debian version> FILE <tarball>
#                        SHA256 <hash> LOCAL <cache variable>)
# sets <out-var> to the path of the tarball, checked against the pinned SHA-256. The tarball is
# the file that the cache variable named by LOCAL holds (a local copy, for a machine that cannot
# fetch), or else the one kept in PLAINSFX_DOWNLOAD_DIR/<name> (build/downloads of the source
# tree, shared by every build folder, the Windows stubs that a native build makes beside its
# packer included), fetched there with apt-get source when it is missing or differs. apt-get
# works through a package list of the build's own: the machine's apt configuration is not
# touched.
include_guard(GLOBAL)

set(PLAINSFX_DOWNLOAD_DIR ${PROJECT_SOURCE_DIR}/build/downloads CACHE PATH
    "Where the Windows builds keep the sources they fetch, shared by every build folder")

function(plainsfx_debian_source out_var)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "PACKAGE;VERSION;FILE;SHA256;LOCAL" "")
    set(what "${arg_PACKAGE} for the Windows build")
    set(help "The Windows builds make ${arg_PACKAGE} from Debian's source package "
             "${arg_PACKAGE} ${arg_VERSION} (file ${arg_FILE}, SHA-256 ${arg_SHA256}), fetched "
             "with apt-get source from deb.debian.org. Give a local copy with "
             "-D${arg_LOCAL}=/path/to/it when this machine cannot fetch it.")
    set(local ${${arg_LOCAL}})

    if(local)
        set(tarball ${local})
        if(NOT EXISTS ${tarball})
            message(FATAL_ERROR "${what}: ${arg_LOCAL} names ${tarball}, which does not exist\n"
                                ${help})
        endif()
    else()
        set(download ${PLAINSFX_DOWNLOAD_DIR}/${arg_PACKAGE})
        set(tarball ${download}/${arg_FILE})
        # Build folders configured at once (a native build's two stub builds) fetch one at a
        # time.
        file(MAKE_DIRECTORY ${download})
        file(LOCK ${download} DIRECTORY GUARD FUNCTION TIMEOUT 600 RESULT_VARIABLE lock_error)
        if(lock_error)
            message(FATAL_ERROR "${what}: cannot lock ${download}: ${lock_error}")
        endif()
        set(hash "")
        if(EXISTS ${tarball})
            file(SHA256 ${tarball} hash)
        endif()
        if(NOT hash STREQUAL arg_SHA256)
            file(REMOVE ${tarball})
            find_program(PLAINSFX_APT_GET apt-get)
            if(NOT PLAINSFX_APT_GET)
                message(FATAL_ERROR "${what}: apt-get was not found\n" ${help})
            endif()
            file(MAKE_DIRECTORY ${download}/lists/partial ${download}/cache)
            file(WRITE ${download}/sources.list
                 "deb-src http://deb.debian.org/debian bookworm main\n")
            set(apt_options
                -q -o Dir::Etc::SourceList=${download}/sources.list
                -o Dir::Etc::SourceParts=/dev/null
                -o Dir::State::Lists=${download}/lists
                -o Dir::Cache=${download}/cache)
            message(STATUS "Fetching ${arg_PACKAGE} ${arg_VERSION} source with apt-get")
            execute_process(COMMAND ${PLAINSFX_APT_GET} ${apt_options} update
                            WORKING_DIRECTORY ${download}
                            RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
            if(NOT status EQUAL 0)
                message(FATAL_ERROR "${what}: apt-get update failed:\n${output}\n" ${help})
            endif()
            execute_process(COMMAND ${PLAINSFX_APT_GET} ${apt_options} source --download-only
                                    ${arg_PACKAGE}=${arg_VERSION}
                            WORKING_DIRECTORY ${download}
                            RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
            if(NOT status EQUAL 0 OR NOT EXISTS ${tarball})
                message(FATAL_ERROR "${what}: apt-get source failed:\n${output}\n" ${help})
            endif()
            # The package lists (some 10 MB) served only this download.
            file(REMOVE_RECURSE ${download}/lists ${download}/cache)
        endif()
    endif()
    file(SHA256 ${tarball} hash)
    if(NOT hash STREQUAL arg_SHA256)
        message(FATAL_ERROR "${what}: ${tarball} has SHA-256 ${hash}, not the pinned one\n"
                            ${help})
    endif()
    set(${out_var} ${tarball} PARENT_SCOPE)
endfunction()

# plainsfx_extract_members(<tarball> <destination> <top folder> <member>...): extracts the named
# members (paths below the tarball's top folder) into <destination>, afresh whenever the tarball
# changes, and nothing else.
function(plainsfx_extract_members tarball destination top)
    set(stamp ${destination}/extracted.stamp)
    if(EXISTS ${stamp} AND NOT ${tarball} IS_NEWER_THAN ${stamp})
        return()
    endif()
    file(REMOVE_RECURSE ${destination}/${top})
    set(members ${ARGN})
    list(TRANSFORM members PREPEND ${top}/)
    file(ARCHIVE_EXTRACT INPUT ${tarball} DESTINATION ${destination} PATTERNS ${members})
    file(TOUCH ${stamp})
endfunction()
