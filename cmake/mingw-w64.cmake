# Cross-build for Windows with Debian's mingw-w64 (posix thread model, which
# GoogleTest needs), included by the toolchain file of each processor after it
# sets VANTELOS_MINGW_TRIPLET, VANTELOS_WINE_ARCH (the wine prefix's kind) and,
# if it needs any, VANTELOS_MINGW_FLAGS. Every executable is linked statically, so that
# it needs only the system's own DLLs; the tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${VANTELOS_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VANTELOS_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VANTELOS_MINGW_TRIPLET}-windres)
# The same target for clang, as clang-tidy reads the sources; objdump for the
# import check.
set(VANTELOS_CLANG_TARGET ${VANTELOS_MINGW_TRIPLET})
set(VANTELOS_OBJDUMP ${VANTELOS_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${VANTELOS_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 7 and later: the headers then offer nothing that it lacks. Set, not
# appended to: CMake reads a toolchain file more than once.
set(CMAKE_CXX_FLAGS_INIT "${VANTELOS_MINGW_FLAGS} -D_WIN32_WINNT=0x0601")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# setarch -R wine, in a prefix of this build tree's own with a server kept
# running, so that two build trees never stop each other's wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run --prefix ${CMAKE_BINARY_DIR}/wine-prefix
    --arch ${VANTELOS_WINE_ARCH})
