# Compiler settings shared by every target of the project.
#
# The results file must match an independent IEEE-double evaluation of the
# same formulas digit for digit, so the compiler may neither fuse a multiply
# and an add nor reorder floating-point operations: -ffp-contract=off, and
# never -ffast-math or -march=native.

add_library(tmstack_options INTERFACE)
add_library(tmstack::options ALIAS tmstack_options)

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(tmstack_options INTERFACE
    -Wall -Wextra -Wpedantic
    -ffp-contract=off -fno-fast-math)
  if(TMSTACK_WARNINGS_AS_ERRORS)
    target_compile_options(tmstack_options INTERFACE -Werror)
  endif()
  if(TMSTACK_SANITIZE)
    target_compile_options(tmstack_options INTERFACE
      -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(tmstack_options INTERFACE -fsanitize=address,undefined)
  endif()
endif()

# Adds a library for one source folder with the project's settings.
function(tmstack_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(tmstack_${name} STATIC ${ARG_SOURCES})
  add_library(tmstack::${name} ALIAS tmstack_${name})
  target_include_directories(tmstack_${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:include/tmstack>)
  # The options are the build's own; an installed library does not carry them.
  target_link_libraries(tmstack_${name} PUBLIC ${ARG_DEPENDS}
    PRIVATE $<BUILD_INTERFACE:tmstack::options>)
endfunction()
