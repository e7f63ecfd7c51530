# Cross-builds tmstack.exe for 64-bit Windows with Debian's mingw-w64
# (g++-mingw-w64-x86-64-posix or -win32). The program is linked statically,
# the C++ and GCC run-times included, so it needs only the system's DLLs.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-compiler.cmake)
find_program(CMAKE_RC_COMPILER NAMES ${tmstack_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${tmstack_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Lets CMake run the built programs on this machine, if wine is there.
find_program(tmstack_wine NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(tmstack_wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${tmstack_wine})
endif()
