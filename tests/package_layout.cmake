# Builds the Debian package of the build folder BUILD_DIR with CPack and
# checks that it holds exactly the plug-in PLUGIN at
# /var/www/plug-in/ai/linear.cgi, and that its Debian architecture is the
# one of the executable itself (read from its ELF header, so a package
# labelled for the wrong machine or float ABI fails).
# Run as: cmake -DBUILD_DIR=... -DPLUGIN=... -P package_layout.cmake
execute_process(COMMAND readelf -h ${PLUGIN} OUTPUT_VARIABLE header RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf cannot read ${PLUGIN}")
endif()
if(header MATCHES "Machine: +ARM\n" AND header MATCHES "hard-float ABI")
  set(ARCH armhf)
elseif(header MATCHES "Machine: +ARM\n" AND header MATCHES "soft-float ABI")
  set(ARCH armel)
elseif(header MATCHES "Machine: +AArch64")
  set(ARCH arm64)
elseif(header MATCHES "Machine: +Advanced Micro Devices X86-64")
  set(ARCH amd64)
elseif(header MATCHES "Machine: +Intel 80386")
  set(ARCH i386)
else()
  message(FATAL_ERROR "no Debian architecture known for this executable:\n${header}")
endif()

# A fixed folder, emptied first: a failed run leaves it for inspection.
set(out_dir ${BUILD_DIR}/package-check)
file(REMOVE_RECURSE ${out_dir})
execute_process(
  COMMAND cpack --config ${BUILD_DIR}/CPackConfig.cmake -B ${out_dir}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed (${rc}):\n${out}${err}")
endif()
file(GLOB debs ${out_dir}/*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one .deb in ${out_dir}, found: ${debs}")
endif()
get_filename_component(deb_name ${debs} NAME)
if(NOT deb_name MATCHES "^linear-plugin_[^_]+_${ARCH}\\.deb$")
  message(FATAL_ERROR "package file name ${deb_name} is not NAME_VERSION_${ARCH}.deb")
endif()

execute_process(COMMAND dpkg-deb --field ${debs} Architecture
                OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT arch STREQUAL ARCH)
  message(FATAL_ERROR "package architecture ${arch}, expected ${ARCH}")
endif()

# The listing: "MODE OWNER SIZE DATE TIME PATH" per entry.
execute_process(COMMAND dpkg-deb --contents ${debs} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb --contents failed")
endif()
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(entries "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([-d][rwx-]+) [^ ]+ +[0-9]+ [^ ]+ [^ ]+ \\./(.*)$")
    message(FATAL_ERROR "unexpected line in the package listing: ${line}")
  endif()
  list(APPEND entries "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
endforeach()
set(expected "drwxr-xr-x var/" "drwxr-xr-x var/www/" "drwxr-xr-x var/www/plug-in/"
             "drwxr-xr-x var/www/plug-in/ai/" "-rwxr-xr-x var/www/plug-in/ai/linear.cgi")
if(NOT entries STREQUAL expected)
  string(REPLACE ";" "\n  " got "${entries}")
  string(REPLACE ";" "\n  " want "${expected}")
  message(FATAL_ERROR "package holds\n  ${got}\nexpected\n  ${want}")
endif()
file(REMOVE_RECURSE ${out_dir})
