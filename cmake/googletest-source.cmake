# GoogleTest built from the sources of Debian's googletest package, for a
# cross build (find_package finds no GoogleTest of the target). Only gtest
# itself is built, when a test needs it, and none of it is installed.
set(GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
if(NOT EXISTS ${GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${GOOGLETEST_SOURCE_DIR} (Debian package googletest)")
endif()
set(BUILD_GMOCK OFF)
set(INSTALL_GTEST OFF)
# The project's warnings stay, but not fatal: GoogleTest is not this
# project's code, and a newer compiler's new warning in it must not stop the
# build. Its folder inherits this one's options when it is added.
get_directory_property(LINEAR_PROJECT_OPTIONS COMPILE_OPTIONS)
set(LINEAR_GOOGLETEST_OPTIONS ${LINEAR_PROJECT_OPTIONS})
list(REMOVE_ITEM LINEAR_GOOGLETEST_OPTIONS -Werror)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${LINEAR_GOOGLETEST_OPTIONS}")
add_subdirectory(${GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${LINEAR_PROJECT_OPTIONS}")
add_library(GTest::gtest ALIAS gtest)
add_library(GTest::gtest_main ALIAS gtest_main)
