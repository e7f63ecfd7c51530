# ctest driver: installs the build tree into WORK_DIR/prefix, configures and
# builds the consumer project against it, and runs it; with EXAMPLE_DIR and
# README, the same for the README's C++ example, whose files and output the
# README must show as they are.
#   cmake -D BUILD_DIR=... -D SOURCE_DIR=... -D WORK_DIR=... [-D EXAMPLE_DIR=... -D README=...]
#         [-D GENERATOR=...] [-D CXX=...] -P run.cmake

cmake_policy(SET CMP0057 NEW)  # if(IN_LIST)

function(step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${result}): ${command}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
step(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# The installed headers are the public API under include/tmstack/: no lane,
# sweep-engine, thread-pool or results-format internals.
file(GLOB_RECURSE headers RELATIVE ${prefix}/include ${prefix}/include/*)
if(NOT "tmstack/optics/stack.hpp" IN_LIST headers OR NOT "tmstack/sweep/span.hpp" IN_LIST headers)
  message(FATAL_ERROR "the public headers are not installed under ${prefix}/include/tmstack")
endif()
foreach(header IN LISTS headers)
  if(NOT header MATCHES "^tmstack/(numeric|complex|optics|sweep)/[a-z0-9_]+[.]hpp$"
     OR header MATCHES "(^|/)(lane_[^/]*|sweep_engine|in_order_blocks|block_plan|packed_lines)[.]hpp$")
    message(FATAL_ERROR "installed, but not public: include/${header}")
  endif()
endforeach()

# The installed libraries compute and report; they never print, open, read,
# write or close anything, nor end the process: none of them may call the C
# library's functions for that.
find_program(NM nm REQUIRED)
file(GLOB libraries ${prefix}/lib*/libtmstack_*)
if(NOT libraries)
  message(FATAL_ERROR "no libtmstack_* installed under ${prefix}")
endif()
set(forbidden open openat fopen fdopen close fclose read fread write fwrite fputs puts putchar
    printf fprintf vfprintf perror exit _exit _Exit abort _ZSt4cout _ZSt4cerr _ZSt4clog)
foreach(library IN LISTS libraries)
  execute_process(COMMAND ${NM} -u --format=posix ${library} OUTPUT_VARIABLE undefined
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm failed on ${library}")
  endif()
  foreach(symbol IN LISTS forbidden)
    # posix format: "name U", the name possibly versioned (name@GLIBC_...)
    if(undefined MATCHES "(^|\n)${symbol}(@[^ ]*)? U")
      message(FATAL_ERROR "${library} calls ${symbol}")
    endif()
  endforeach()
endforeach()

function(build_against_prefix source binary)
  set(configure ${CMAKE_COMMAND} -S ${source} -B ${binary} -D CMAKE_PREFIX_PATH=${prefix})
  if(GENERATOR)
    list(APPEND configure -G ${GENERATOR})
  endif()
  if(CXX)
    list(APPEND configure -D CMAKE_CXX_COMPILER=${CXX})
  endif()
  step(${configure})
  step(${CMAKE_COMMAND} --build ${binary})
endfunction()

build_against_prefix(${SOURCE_DIR} ${WORK_DIR}/build)
step(${WORK_DIR}/build/consumer)

if(EXAMPLE_DIR)
  build_against_prefix(${EXAMPLE_DIR} ${WORK_DIR}/example)
  execute_process(COMMAND ${WORK_DIR}/example/spr_dip OUTPUT_VARIABLE output
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "spr_dip failed (${result}): ${output}")
  endif()
  message(STATUS "spr_dip: ${output}")
  file(READ ${README} readme)
  file(READ ${EXAMPLE_DIR}/CMakeLists.txt lists)
  file(READ ${EXAMPLE_DIR}/main.cpp main)
  # one argument each: the sources' semicolons and brackets must not split them
  function(check_shown shown)
    string(FIND "${readme}" "${shown}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${README} does not show this as it is:\n${shown}")
    endif()
  endfunction()
  check_shown("```cmake\n${lists}```")
  check_shown("```c++\n${main}```")
  check_shown("```\n${output}```")
endif()
