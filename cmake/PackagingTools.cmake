# Run by cpack before it makes the packages: the Debian package needs `file`
# (CPack reads with it which installed files are programs) and
# dpkg-shlibdeps (the package's dependencies on libc and libstdc++).
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(tmstack_file_tool file)
  find_program(tmstack_shlibdeps dpkg-shlibdeps)
  if(NOT tmstack_file_tool)
    message(FATAL_ERROR "The Debian package needs the file utility: apt-get install file")
  endif()
  if(NOT tmstack_shlibdeps)
    message(FATAL_ERROR "The Debian package needs dpkg-shlibdeps: apt-get install dpkg-dev")
  endif()
endif()
