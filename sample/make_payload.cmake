# Lays out the sample payload folder afresh (cmake -P): PAYLOAD, the folder; SETUP, the built
# setup program; FILES, the files beside it (a list, from SOURCE); READ_ONLY, the one of them
# that is marked read-only (git keeps no read-only bit, so the copy gets it here).
file(REMOVE_RECURSE ${PAYLOAD})
file(MAKE_DIRECTORY ${PAYLOAD})
file(COPY_FILE ${SETUP} ${PAYLOAD}/setup.exe)
foreach(name IN LISTS FILES)
    file(COPY_FILE ${SOURCE}/${name} ${PAYLOAD}/${name})
endforeach()
file(CHMOD ${PAYLOAD}/${READ_ONLY} PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)
