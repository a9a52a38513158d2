# Shared part of the ARM toolchain files. The including file sets
# ARM_TRIPLET (arm-linux-gnueabi or arm-linux-gnueabihf) and ARM_DEB_ARCH
# (armel or armhf), and may set ARM_QEMU_CPU.
#
# The target's libraries are Debian's packages for the target, unpacked into
# build-sysroot-ARCH/ of the tree by scripts/install-arm-deps. Everything is
# linked statically, so the programs run under a bare qemu-arm with no ARM
# runtime libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER ${ARM_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${ARM_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ARM_TRIPLET})

get_filename_component(ARM_SYSROOT ${CMAKE_CURRENT_LIST_DIR}/../build-sysroot-${ARM_DEB_ARCH} ABSOLUTE)
if(NOT EXISTS ${ARM_SYSROOT}/.packages)
  message(FATAL_ERROR "${ARM_SYSROOT} is missing: run scripts/install-arm-deps first")
endif()

# Libraries and packages of the target only (the unpacked folder); programs
# of the build machine.
set(CMAKE_FIND_ROOT_PATH ${ARM_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config answers for the target's folder, not the machine's.
set(ENV{PKG_CONFIG_LIBDIR} ${ARM_SYSROOT}/usr/lib/${ARM_TRIPLET}/pkgconfig:${ARM_SYSROOT}/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${ARM_SYSROOT})
set(ENV{PKG_CONFIG_PATH} "")

# g++ notes every parameter-passing ABI change since GCC 7 on ARM; they
# concern mixing objects of old and new compilers, which this build never does.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)

# Static programs: the plug-in (cmake/static-link.cmake) and every test and
# tool.
set(LINEAR_STATIC ON CACHE BOOL "Link the plug-in statically")
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# ARM_QEMU_CPU, when the including file sets it, is the core the emulator
# models.
if(ARM_QEMU_CPU)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -cpu ${ARM_QEMU_CPU})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
endif()
