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
  if(TMSTACK_SANITIZE_THREAD)
    target_compile_options(tmstack_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(tmstack_options INTERFACE -fsanitize=thread)
  endif()
endif()

# The installed core (numeric, parallel, complex, optics, sweep) as shared
# libraries instead of static ones. Either way every library is compiled as
# position-independent code, so that a shared object (a plug-in, the Python
# extension module) can link the static ones.
option(TMSTACK_SHARED_LIBS "Build the core libraries as shared libraries" OFF)
if(TMSTACK_SHARED_LIBS AND WIN32)
  message(FATAL_ERROR "TMSTACK_SHARED_LIBS: the core exports no DLL symbols; build it static on Windows")
endif()

# Adds a library for one source folder with the project's settings; CORE
# marks the installed core.
function(tmstack_add_library name)
  cmake_parse_arguments(ARG "CORE" "" "SOURCES;DEPENDS" ${ARGN})
  if(ARG_CORE AND TMSTACK_SHARED_LIBS)
    add_library(tmstack_${name} SHARED ${ARG_SOURCES})
    # Installed side by side: each finds the others beside itself.
    set_target_properties(tmstack_${name} PROPERTIES INSTALL_RPATH "$ORIGIN")
  else()
    add_library(tmstack_${name} STATIC ${ARG_SOURCES})
  endif()
  set_target_properties(tmstack_${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  add_library(tmstack::${name} ALIAS tmstack_${name})
  # The headers are C++20: a consumer's compiler is raised to it, whatever its default.
  target_compile_features(tmstack_${name} PUBLIC cxx_std_20)
  # Headers are included as <tmstack/folder/name.hpp>, built or installed:
  # in the build tree include/tmstack/<folder> is a link to the folder.
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/include/tmstack)
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/include/tmstack/${folder}
       SYMBOLIC)
  target_include_directories(tmstack_${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
    $<INSTALL_INTERFACE:include>)
  # The options are the build's own; an installed library does not carry them.
  target_link_libraries(tmstack_${name} PUBLIC ${ARG_DEPENDS}
    PRIVATE $<BUILD_INTERFACE:tmstack::options>)
endfunction()

# Start-up is most of a short run, and loading the shared C++ runtime alone
# costs more than a 100-point sweep: the release executable is linked
# statically. Sanitizer and fuzzer builds need their shared runtimes, so they
# never are.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_LINK_OPTIONS -static)
check_cxx_source_compiles("#include <cmath>\nint main(int c, char**) { return static_cast<int>(std::exp(c)); }"
                          TMSTACK_CAN_LINK_STATIC)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(TMSTACK_CAN_LINK_STATIC AND NOT TMSTACK_SHARED_LIBS AND NOT TMSTACK_SANITIZE AND NOT TMSTACK_SANITIZE_THREAD
   AND NOT TMSTACK_BUILD_FUZZERS)
  set(tmstack_static_default ON)
else()
  set(tmstack_static_default OFF)
endif()
option(TMSTACK_STATIC_EXECUTABLE "Link the tmstack executable statically" ${tmstack_static_default})
if(TMSTACK_STATIC_EXECUTABLE AND TMSTACK_SHARED_LIBS)
  message(FATAL_ERROR "TMSTACK_STATIC_EXECUTABLE cannot be combined with TMSTACK_SHARED_LIBS")
endif()
if(TMSTACK_STATIC_EXECUTABLE AND (TMSTACK_SANITIZE OR TMSTACK_SANITIZE_THREAD OR TMSTACK_BUILD_FUZZERS))
  message(FATAL_ERROR "TMSTACK_STATIC_EXECUTABLE cannot be combined with the sanitizers")
endif()
