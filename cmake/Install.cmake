# `cmake --install`: the program, its manual page, and the reflectance core
# (numeric, parallel, complex, optics, sweep) as static libraries (shared ones with
# TMSTACK_SHARED_LIBS) with headers and a package
# configuration, so that another project can
#   find_package(tmstack)  target_link_libraries(app PRIVATE tmstack::optics)

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS tmstack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/man/tmstack.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The public headers, and only they, go to include/tmstack/<folder>/ and are
# included as <tmstack/optics/stack.hpp>: the stack, the two evaluators, the span
# call, the error type and its places, the zero-divisor sink, Complex and
# Real, with what they include. The lanes, the sweep engine and the pool
# stay inside the libraries. tests/consumer compiles each installed header
# on its own and checks that no internal one is installed.
set(tmstack_core numeric parallel complex optics sweep)
set(tmstack_public_headers
  numeric/real.hpp numeric/place.hpp numeric/places.hpp numeric/run_time_error.hpp
  numeric/checked_real.hpp numeric/arithmetic.hpp
  complex/complex.hpp complex/complex_functions.hpp complex/zero_divisor.hpp
  complex/complex_formulas.hpp complex/complex_function_formulas.hpp
  optics/stack.hpp optics/stack_evaluator.hpp optics/layer_terms.hpp optics/reflection.hpp
  optics/matrix2.hpp optics/matrix2_formulas.hpp optics/layer_terms_formulas.hpp
  optics/reflection_formulas.hpp optics/physics_evaluator.hpp optics/incoherent_evaluator.hpp
  optics/gradient_evaluator.hpp
  sweep/span.hpp)
foreach(folder IN LISTS tmstack_core)
  set_target_properties(tmstack_${folder} PROPERTIES EXPORT_NAME ${folder})
endforeach()
foreach(header IN LISTS tmstack_public_headers)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tmstack/${folder})
endforeach()
list(TRANSFORM tmstack_core PREPEND tmstack_ OUTPUT_VARIABLE tmstack_core_targets)
install(TARGETS ${tmstack_core_targets} EXPORT tmstackTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

set(tmstack_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/tmstack)
install(EXPORT tmstackTargets NAMESPACE tmstack:: DESTINATION ${tmstack_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tmstackConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tmstackConfig.cmake
  INSTALL_DESTINATION ${tmstack_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tmstackConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tmstackConfig.cmake
  ${PROJECT_BINARY_DIR}/tmstackConfigVersion.cmake
  DESTINATION ${tmstack_cmake_dir})
