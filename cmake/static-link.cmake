# LINEAR_STATIC links every executable of the tree statically, libconfig and
# the C++ runtime included. The ARM toolchain files turn it on so that the
# programs run under a bare qemu-arm; on the build machine it is off by
# default. Included before the libraries are looked up: the lookup must then
# find the static archives.
option(LINEAR_STATIC "Link the executables statically" OFF)
if(LINEAR_STATIC)
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
  add_link_options(-static)
endif()
