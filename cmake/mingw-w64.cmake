# Cross build for 64-bit Windows with Debian's mingw-w64:
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# (scripts/windows does this). The posix thread model: the win32 one has no std::thread or
# std::mutex. Tests run under wine through tests/windows/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(zelto_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${zelto_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${zelto_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${zelto_triple}-windres)

# Programs come from the build machine, headers and libraries only from the target's root.
set(CMAKE_FIND_ROOT_PATH /usr/${zelto_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No pkg-config module of the build machine may stand in for a Windows library: pkg-config looks
# only in the target root (Debian's mingw-w64 packages put none there today).
set(ENV{PKG_CONFIG_LIBDIR} /usr/${zelto_triple}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The C++ runtime, libgcc and winpthread linked in, so that a program runs without DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine-run)
