# Cross build for 32-bit Windows with MinGW-w64 (GCC, posix threads). The
# test programs run through Wine, so ctest works as on Linux.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VELO_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${VELO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VELO_MINGW_PREFIX}-windres)

# The system's MinGW folder, and the prefixes of the libraries built for
# Windows from source (FFmpeg, OpenSSL; VELO_WINDOWS_PREFIXES, a list).
set(CMAKE_FIND_ROOT_PATH /usr/${VELO_MINGW_PREFIX} ${VELO_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# SSE2 for the vector code and for floating point (as on x86-64, so that
# results match the Linux build's); every processor Windows 8 runs on has it.
# The stack is realigned on entry: 32-bit Windows code (a browser calling the
# control, the system starting a thread) keeps only 4-byte alignment, and
# SSE spills need 16.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")

# Nothing of the MinGW run-time ships: the C and C++ libraries and the
# threads library are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# Line tables and function names only: enough for a crash's stack, and
# GCC's full DWARF makes the Windows objects about four times larger and
# their compilation a tenth to a fifth slower.
set(CMAKE_C_FLAGS_RELWITHDEBINFO_INIT "-O2 -g1 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO_INIT "-O2 -g1 -DNDEBUG")
