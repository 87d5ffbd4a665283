# Shared part of the two i686 mingw-w64 toolchains; the including file sets
# TIDOR_MINGW_THREADS to "win32" or "posix" first.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TIDOR_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TIDOR_MINGW_PREFIX}-gcc-${TIDOR_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${TIDOR_MINGW_PREFIX}-g++-${TIDOR_MINGW_THREADS})
set(CMAKE_RC_COMPILER ${TIDOR_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TIDOR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# The C and C++ runtimes are linked in, so the programs need only system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
