# What ships: the win32 thread model imports nothing newer than Windows 98 /
# NT 4 (the posix model's winpthreads would import GetTickCount64).
set(TIDOR_MINGW_THREADS win32)
include(${CMAKE_CURRENT_LIST_DIR}/i686-w64-mingw32-common.cmake)
