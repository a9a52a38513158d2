# Cross build for ARM with soft-float calling conventions (Debian armel),
# the class of processor the logger uses:
#   cmake -S . -B build-armel -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabi.cmake
# Tests run under qemu-arm (scripts/test-arm gnueabi).
set(ARM_TRIPLET arm-linux-gnueabi)
set(ARM_DEB_ARCH armel)
# The emulator runs the programs on an ARM926 (ARMv5TE, the logger's core),
# not its default core of a later architecture: an instruction the logger
# lacks stops the test that reaches it.
set(ARM_QEMU_CPU arm926)
include(${CMAKE_CURRENT_LIST_DIR}/arm-linux-cross.cmake)
