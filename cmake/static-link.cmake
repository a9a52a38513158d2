# LINEAR_STATIC links the plug-in statically: libconfig, the C library and
# the C++ runtime go into linear.cgi, which then loads no shared library at
# start. The ARM toolchain files turn it on and also link every other
# program of the tree statically, so that tests and tools run under a bare
# qemu-arm. On the build machine it is on by default as well: a page command
# then starts markedly faster (scripts/bench measures both). Sanitizer and
# fuzz builds cannot link statically, and valgrind's memcheck reports false
# errors inside a static C library, so its runs use a build with the option
# off (scripts/test-sanitize).
# Included before the libraries are looked up: the lookup must then find the
# static archives.
if(LINEAR_SANITIZE OR LINEAR_FUZZ)
  set(LINEAR_STATIC_DEFAULT OFF)
else()
  set(LINEAR_STATIC_DEFAULT ON)
endif()
option(LINEAR_STATIC "Link the plug-in statically" ${LINEAR_STATIC_DEFAULT})
# Switching the option must look libconfig up again.
if(NOT "${LINEAR_STATIC_LOOKED_UP}" STREQUAL "${LINEAR_STATIC}")
  unset(pkgcfg_lib_LIBCONFIG_config CACHE)
endif()
set(LINEAR_STATIC_LOOKED_UP ${LINEAR_STATIC} CACHE INTERNAL "")
if(LINEAR_STATIC)
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
  add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:NAME>,linear_cgi>:-static>")
endif()
