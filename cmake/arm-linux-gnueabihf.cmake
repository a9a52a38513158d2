# Cross build for ARM with hard-float calling conventions (Debian armhf):
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
# Tests run under qemu-arm (scripts/test-arm gnueabihf).
set(ARM_TRIPLET arm-linux-gnueabihf)
set(ARM_DEB_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/arm-linux-cross.cmake)
