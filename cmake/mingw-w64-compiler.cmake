# mingw-w64's g++ for the Windows cross-build: CMAKE_CXX_COMPILER when given,
# else the first of Debian's names on the PATH; without it the configure
# stops and names the package. The toolchain file mingw-w64-x86_64.cmake
# includes this, and so does the top-level CMakeLists.txt ahead of project():
# an error raised while project() reads a toolchain file is followed by
# CMake's own messages about a missing build program and compiler, which
# point elsewhere.

set(tmstack_mingw x86_64-w64-mingw32)
set(tmstack_mingw_missing "Cross-building for Windows needs mingw-w64's g++ "
  "(${tmstack_mingw}-g++-posix): apt-get install g++-mingw-w64-x86-64-posix")
if(NOT CMAKE_CXX_COMPILER)
  find_program(tmstack_mingw_cxx NAMES ${tmstack_mingw}-g++-posix ${tmstack_mingw}-g++-win32
    ${tmstack_mingw}-g++ NO_CACHE)
  if(NOT tmstack_mingw_cxx)
    message(FATAL_ERROR ${tmstack_mingw_missing})
  endif()
  set(CMAKE_CXX_COMPILER ${tmstack_mingw_cxx})
elseif(IS_ABSOLUTE "${CMAKE_CXX_COMPILER}" AND NOT EXISTS "${CMAKE_CXX_COMPILER}")
  # given so, or kept in the cache of a build folder made before it was removed
  message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not exist. " ${tmstack_mingw_missing})
endif()
