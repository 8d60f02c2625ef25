# SPDX-License-Identifier: Apache-2.0
# Cross-compiles for 64-bit Windows 10 and later with Debian's mingw-w64 (the posix thread
# model, for std::thread and std::mutex), linked statically so the program needs no DLL but
# Windows' own. Test programs run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 10 is the oldest system the program is for.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# No link time in the program's header, so the same sources give the same program.
add_link_options(-Wl,--no-insert-timestamp)

find_program(LUMARIS_WINE NAMES wine64 wine)
if(LUMARIS_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LUMARIS_WINE})
endif()
