# Debian package of the plug-in: `cpack` in a build folder (or the target
# `package`) writes NAME_VERSION_ARCH.deb holding only the stripped
# executable at /var/www/plug-in/ai/linear.cgi, the one install rule of the
# tree.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME linear-plugin)
if(PROJECT_VERSION)
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
else()
  set(CPACK_PACKAGE_VERSION 0.1.0)
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Linear scaling plug-in for the data logger's analog inputs")
set(CPACK_PACKAGE_CONTACT "linear.cgi maintainers")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# Every install destination is absolute: without this the package would
# also carry an empty /usr, the default prefix.
set(CPACK_PACKAGING_INSTALL_PREFIX /)

# A cross build names its Debian architecture; a native one gets the
# machine's own from dpkg.
if(CMAKE_CROSSCOMPILING)
  if(CMAKE_LIBRARY_ARCHITECTURE STREQUAL arm-linux-gnueabi)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armel)
  elseif(CMAKE_LIBRARY_ARCHITECTURE STREQUAL arm-linux-gnueabihf)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
  else()
    message(WARNING "No Debian architecture known for ${CMAKE_LIBRARY_ARCHITECTURE}: packaging needs CPACK_DEBIAN_PACKAGE_ARCHITECTURE")
  endif()
endif()

# A statically linked executable depends on no shared library; a dynamic
# one gets its dependencies (libconfig, the C and C++ runtimes) from
# dpkg-shlibdeps.
if(LINEAR_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
