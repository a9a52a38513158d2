# Builds the plug-in's layers from LINEAR_LAYERS (top CMakeLists): each
# entry is "NAME BUILDS_ON..." for the folder src/NAME, lowest layer first;
# BELOW stands for every layer listed before it.
#
# Each layer is one library, linear_NAME, linked to the libraries of the
# layers it builds on. Its include directory is a root of its own,
# build/layers/NAME/, holding a link to src/NAME and to the folder of every
# layer it reaches through its edges, and nothing else: an include of a layer
# above names a folder that is not there, and does not compile. Consumers of
# a layer get its root and, through the links, the roots below it.
#
# A layer whose folder holds no source is an interface library (its headers,
# if any, and its edges); a missing folder is such a layer with nothing of
# its own, so a layer can be listed before its folder exists.
#
# Sets LINEAR_LAYER_NAMES (every layer, in order), LINEAR_LAYER_LIBRARIES
# (the layers built as static libraries) and, for each layer,
# LINEAR_LAYER_REACH_<NAME> (itself and every layer below it that it may
# include).

set(LINEAR_LAYER_ROOTS ${CMAKE_BINARY_DIR}/layers)
# Laid anew at every configure, so that a removed edge loses its link.
file(REMOVE_RECURSE ${LINEAR_LAYER_ROOTS})

set(LINEAR_LAYER_NAMES "")
set(LINEAR_LAYER_LIBRARIES "")
foreach(entry IN LISTS LINEAR_LAYERS)
  string(STRIP "${entry}" entry)
  string(REGEX REPLACE "[ \t]+" ";" entry "${entry}")
  list(POP_FRONT entry layer)
  set(builds_on ${entry})
  if(builds_on STREQUAL "BELOW")
    set(builds_on ${LINEAR_LAYER_NAMES})
  endif()
  if(layer IN_LIST LINEAR_LAYER_NAMES)
    message(FATAL_ERROR "Layer ${layer} is listed twice in LINEAR_LAYERS")
  endif()

  set(reach ${layer})
  set(libraries "")
  foreach(lower IN LISTS builds_on)
    if(NOT lower IN_LIST LINEAR_LAYER_NAMES)
      message(FATAL_ERROR "Layer ${layer} builds on ${lower}, which is not listed before it in LINEAR_LAYERS")
    endif()
    list(APPEND reach ${LINEAR_LAYER_REACH_${lower}})
    list(APPEND libraries linear_${lower})
  endforeach()
  list(REMOVE_DUPLICATES reach)
  set(LINEAR_LAYER_REACH_${layer} ${reach})

  set(root ${LINEAR_LAYER_ROOTS}/${layer})
  file(MAKE_DIRECTORY ${root})
  foreach(folder IN LISTS reach)
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/src/${folder})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
    endif()
  endforeach()

  # Headers are globbed too: a folder that appears or gains its first file
  # configures the tree again and gets its links.
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${layer}/*.cpp)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${layer}/*.h)
  if(sources)
    add_library(linear_${layer} STATIC ${sources})
    target_include_directories(linear_${layer} PUBLIC ${root})
    target_link_libraries(linear_${layer} PUBLIC ${libraries})
    list(APPEND LINEAR_LAYER_LIBRARIES linear_${layer})
  else()
    add_library(linear_${layer} INTERFACE)
    target_include_directories(linear_${layer} INTERFACE ${root})
    target_link_libraries(linear_${layer} INTERFACE ${libraries})
  endif()
  list(APPEND LINEAR_LAYER_NAMES ${layer})
endforeach()

# Every folder of src/ that holds code is a layer: code outside the list
# would be compiled by nothing, or seen by nothing. (A folder left empty by a
# move is no layer and no error.)
file(GLOB src_entries LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/src/*)
foreach(entry IN LISTS src_entries)
  get_filename_component(folder ${entry} NAME)
  if(IS_DIRECTORY ${entry} AND NOT folder IN_LIST LINEAR_LAYER_NAMES)
    file(GLOB_RECURSE code ${entry}/*.cpp ${entry}/*.h)
    if(code)
      message(FATAL_ERROR "src/${folder} is not a layer: list it in LINEAR_LAYERS of the top CMakeLists.txt")
    endif()
  endif()
endforeach()
