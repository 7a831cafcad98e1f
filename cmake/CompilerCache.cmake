# ccache in front of the compilers where it is installed, so that a second build, a fresh clone
# or another checkout of the tree compiles only what changed. Paths under the source tree are
# hashed relative to the build folder, and the build folder itself is left out of the hash, so
# build/release of one clone reuses what build/release of another compiled. The cache lives
# outside the clone (ccache's own default, or CCACHE_DIR). Without ccache the build is the same.
find_program(QVSCOPE_CCACHE ccache)

if(QVSCOPE_CCACHE)
    # One program as the launcher, not a list: the framework passes the launcher on to the
    # configure step of its own helper tool, which takes a single path.
    set(launcher "${CMAKE_BINARY_DIR}/ccache-launcher")
    file(WRITE "${launcher}"
        "#!/bin/sh\nCCACHE_BASEDIR='${PROJECT_SOURCE_DIR}' CCACHE_NOHASHDIR=1 exec '${QVSCOPE_CCACHE}' \"$@\"\n")
    file(CHMOD "${launcher}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
        WORLD_READ WORLD_EXECUTE)
    set(CMAKE_C_COMPILER_LAUNCHER "${launcher}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${launcher}")
endif()
