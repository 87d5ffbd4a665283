# Test programs only: GoogleTest needs std::mutex, which the win32 thread
# model of GCC 12 lacks. Nothing built with this toolchain ships.
set(TIDOR_MINGW_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/i686-w64-mingw32-common.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/win/wine-run)
