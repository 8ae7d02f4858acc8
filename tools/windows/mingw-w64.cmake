# CMake toolchain for Windows x86-64 with Debian's mingw-w64 (its posix-threads flavour, which
# std::thread and std::mutex need). Libraries are looked for only in the cache's prefix.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_AR x86_64-w64-mingw32-ar)
set(CMAKE_RANLIB x86_64-w64-mingw32-ranlib)
set(CORVAND_WINDOWS_PREFIX "$ENV{CORVAND_WINDOWS_PREFIX}" CACHE PATH "Cross-built libraries")
set(CMAKE_FIND_ROOT_PATH ${CORVAND_WINDOWS_PREFIX} ${CORVAND_WINDOWS_PREFIX}/qt6
    /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Wine runs what the build itself must run (GoogleTest's test discovery, say).
set(CMAKE_CROSSCOMPILING_EMULATOR "$ENV{CORVAND_WINE}" CACHE STRING "")
