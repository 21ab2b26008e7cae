# plainsfx_stub_link(target): puts on `target`, the INTERFACE library that the stub links
# (plainsfx_stub_image), how a Windows build links the stub's image. The stub travels inside
# every installer, so it is made small, and it is usually started from a downloads folder, so it
# takes nothing from beside itself.
#
#   - Its own entry point (platform/windows/stub_entry.cpp) in place of MinGW's start-up code,
#     and its own operator new and delete over malloc and free (stub_allocation.cpp), which
#     keep libstdc++'s exception machinery out. The C runtime is msvcrt.dll.
#   - No static constructors: nothing would run them, so the link fails when one appears.
#   - Everything static (libgcc, libstdc++, zlib: the toolchain links -static); the image
#     imports from system libraries only (kernel32, user32, gdi32, shell32, msvcrt), which the
#     loader takes from the system folder whatever lies beside the program.
#   - Unreferenced functions dropped (--gc-sections over -ffunction-sections, which the
#     toolchain sets), symbols stripped.
#   - Marked for address-space randomisation and no-execute data (--dynamicbase, --nxcompat,
#     and --high-entropy-va on win64); ld keeps the relocation table that randomisation needs.
#   - No time in its header (--no-insert-timestamp: TimeDateStamp 0, whatever
#     SOURCE_DATE_EPOCH says), so that one commit gives the same stub in every build folder,
#     on every day, and so the same installer from the same payload. Nothing reads the time:
#     the stub has no exports, bound imports or debug information to match it against.
#
# bench/stub_parts.py links the same objects again with a link map, to show what each part of
# the image costs and what each choice here saves.
#
# Tests and tools keep the ordinary start-up: they use what it prepares (arguments, stdio).
function(plainsfx_stub_link target)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(entry PlainsfxStubStart)
        set(address_space -Wl,--high-entropy-va)
    else()
        # 32-bit symbols carry the C compiler's leading underscore.
        set(entry _PlainsfxStubStart)
        set(address_space)
    endif()
    # The linker lays out the constructor list as a -1 and a 0 around the constructors, one
    # pointer each: with none, the list is two pointers long.
    set(guard ${CMAKE_BINARY_DIR}/stub-no-constructors.ld)
    math(EXPR empty_list "2 * ${CMAKE_SIZEOF_VOID_P}")
    file(CONFIGURE OUTPUT ${guard} CONTENT
         "ASSERT(__DTOR_LIST__ - __CTOR_LIST__ == ${empty_list}, \"the stub has a static constructor, and its entry point runs none\")\n")

    # The objects themselves, not a library: the linker must take them whether or not anything
    # refers to them first (the entry point, the operators that replace libstdc++'s).
    target_sources(${target} INTERFACE $<TARGET_OBJECTS:plainsfx_stub_runtime>)
    set_property(TARGET ${target} APPEND PROPERTY INTERFACE_LINK_DEPENDS ${guard})
    target_link_options(${target} INTERFACE
        -nostartfiles -Wl,--entry=${entry}
        # Any data taken from a DLL would need the start-up code's run-time relocation.
        -Wl,--disable-auto-import -Wl,--disable-runtime-pseudo-reloc
        -Wl,--gc-sections -s
        -Wl,--dynamicbase -Wl,--nxcompat ${address_space}
        -Wl,--no-insert-timestamp
        ${guard})
endfunction()
