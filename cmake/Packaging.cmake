# `cpack` (or `cmake --workflow --preset package`): a .tar.gz of the installed
# tree and a Debian package; a .zip for the Windows build.

set(CPACK_PACKAGE_NAME tmstack)
set(CPACK_PACKAGE_VENDOR "tmstack maintainers")
set(CPACK_PACKAGE_CONTACT "tmstack maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "tmstack maintainers")
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  # Dependencies (libc, libstdc++) are read off the binary by dpkg-shlibdeps.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # CPack's own message for a missing tool names neither the tool's package
  # nor the cause; this check, run before the packages are made, does.
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackagingTools.cmake)
endif()

include(CPack)
