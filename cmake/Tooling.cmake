# Source checks, run by CI and at will:
#   cmake --build --preset default --target format_check   clang-format finds no difference
#   cmake --build --preset default --target format         reformats every source
#   cmake --build --preset default --target tidy           clang-tidy (.clang-tidy) on the
#                                                          program's sources; any finding fails
# tidy reads the compile database, so the build needs CMAKE_EXPORT_COMPILE_COMMANDS
# (the default preset sets it).

file(GLOB_RECURSE tmstack_format_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/numeric/*.[ch]pp ${PROJECT_SOURCE_DIR}/complex/*.[ch]pp
  ${PROJECT_SOURCE_DIR}/optics/*.[ch]pp ${PROJECT_SOURCE_DIR}/paramfile/*.[ch]pp
  ${PROJECT_SOURCE_DIR}/results/*.[ch]pp ${PROJECT_SOURCE_DIR}/oserror/*.[ch]pp
  ${PROJECT_SOURCE_DIR}/run/*.[ch]pp ${PROJECT_SOURCE_DIR}/system/*.[ch]pp ${PROJECT_SOURCE_DIR}/python/*.[ch]pp
  ${PROJECT_SOURCE_DIR}/tests/*.[ch]pp ${PROJECT_SOURCE_DIR}/examples/*.[ch]pp)
file(GLOB tmstack_program_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/numeric/*.cpp ${PROJECT_SOURCE_DIR}/complex/*.cpp
  ${PROJECT_SOURCE_DIR}/optics/*.cpp ${PROJECT_SOURCE_DIR}/paramfile/*.cpp
  ${PROJECT_SOURCE_DIR}/results/*.cpp ${PROJECT_SOURCE_DIR}/oserror/*.cpp
  ${PROJECT_SOURCE_DIR}/run/*.cpp ${PROJECT_SOURCE_DIR}/system/*.cpp)

find_program(CLANG_FORMAT_EXECUTABLE NAMES clang-format clang-format-14)
if(CLANG_FORMAT_EXECUTABLE)
  add_custom_target(format_check
    COMMAND ${CLANG_FORMAT_EXECUTABLE} --dry-run --Werror ${tmstack_format_sources}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Checking the format of every source"
    VERBATIM)
  add_custom_target(format
    COMMAND ${CLANG_FORMAT_EXECUTABLE} -i ${tmstack_format_sources}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    VERBATIM)
endif()

find_program(CLANG_TIDY_EXECUTABLE NAMES clang-tidy clang-tidy-14)
if(CLANG_TIDY_EXECUTABLE)
  add_custom_target(tidy
    COMMAND ${CLANG_TIDY_EXECUTABLE} -p ${PROJECT_BINARY_DIR} --quiet --warnings-as-errors=*
      ${tmstack_program_sources}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Running clang-tidy on the program's sources"
    VERBATIM)
endif()
