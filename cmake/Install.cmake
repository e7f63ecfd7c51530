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

# Headers go to include/tmstack/<folder>/, so that the folder names (such as
# complex/) do not stand directly in the system's include directory.
set(tmstack_core numeric parallel complex optics sweep)
foreach(folder IN LISTS tmstack_core)
  set_target_properties(tmstack_${folder} PROPERTIES EXPORT_NAME ${folder})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}/
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tmstack/${folder}
    FILES_MATCHING PATTERN "*.hpp")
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
