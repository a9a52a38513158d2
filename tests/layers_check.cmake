# What the include roots of one layer let its code see (cmake/layers.cmake),
# with the layer's own include directories and the build's compiler:
# - every header of the layer compiles alone;
# - a header of each other layer compiles when the layer reaches it through
#   its edges, and otherwise fails to compile because the folder is not there;
# - no include of the layer's code climbs out of its folder.
# Run by ctest with -DLAYER=NAME -DREACH=a|b... -DLAYERS=a|b... (every layer)
# -DINCLUDES=dir|dir... -DCOMPILER=... -DSOURCE_DIR=... -DWORK=folder.
cmake_minimum_required(VERSION 3.16)
foreach(var REACH LAYERS INCLUDES)
  string(REPLACE "|" ";" ${var} "${${var}}")
endforeach()
set(flags -std=c++17 -fsyntax-only -x c++)
foreach(dir IN LISTS INCLUDES)
  list(APPEND flags -I${dir})
endforeach()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

set(failures "")
# compiles(HEADER RESULT OUTPUT): one translation unit holding the include.
function(compiles header result output)
  string(MAKE_C_IDENTIFIER "${header}" name)
  file(WRITE ${WORK}/${name}.cpp "#include \"${header}\"\n")
  execute_process(COMMAND ${COMPILER} ${flags} ${WORK}/${name}.cpp
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${result} ${status} PARENT_SCOPE)
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

file(GLOB own RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/${LAYER}/*.h)
foreach(header IN LISTS own)
  compiles(${header} status out)
  if(NOT status EQUAL 0)
    string(APPEND failures "${header} does not compile alone in layer ${LAYER}:\n${out}\n")
  endif()
endforeach()

foreach(other IN LISTS LAYERS)
  if(other STREQUAL LAYER)
    continue()
  endif()
  file(GLOB headers RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/${other}/*.h)
  if(NOT headers)
    continue()
  endif()
  list(SORT headers)
  list(GET headers 0 header)
  compiles(${header} status out)
  if(other IN_LIST REACH)
    if(NOT status EQUAL 0)
      string(APPEND failures "${LAYER} builds on ${other}, but ${header} does not compile there:\n${out}\n")
    endif()
  elseif(status EQUAL 0)
    string(APPEND failures "${LAYER} can include ${header}, a layer it does not build on\n")
  elseif(NOT out MATCHES "${header}: No such file or directory")
    string(APPEND failures "${header} in ${LAYER} failed for another reason than its missing folder:\n${out}\n")
  endif()
endforeach()

# A quoted include is looked up beside the including file first: one that
# climbs out of the folder ("../") would pass by the include roots.
file(GLOB_RECURSE code ${SOURCE_DIR}/src/${LAYER}/*.h ${SOURCE_DIR}/src/${LAYER}/*.cpp)
foreach(file IN LISTS code)
  file(STRINGS ${file} climbing REGEX "^[ \t]*#[ \t]*include[ \t]*\"\\.\\./")
  if(climbing)
    string(APPEND failures "${file} includes out of its folder: ${climbing}\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
list(LENGTH own checked)
message(STATUS "${LAYER}: ${checked} headers alone, reach ${REACH}")
