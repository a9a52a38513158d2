# Installs the build folder BUILD_DIR under a fresh DESTDIR, in each of the
# ways an integrator would, and checks that exactly the plug-in PLUGIN lands
# at var/www/plug-in/ai/linear.cgi: no test, tool, benchmark or library.
# Run as: cmake -DBUILD_DIR=... -DPLUGIN=... -P install_layout.cmake
set(expected_entries var var/www var/www/plug-in var/www/plug-in/ai var/www/plug-in/ai/linear.cgi)

# A fixed folder, emptied first: a failed run leaves it for inspection.
set(root ${BUILD_DIR}/install-check)
file(REMOVE_RECURSE ${root})

# name | arguments of cmake --install
set(cases "plain" "strip|--strip" "prefix|--prefix|/opt/elsewhere")
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" fields "${c}")
  list(POP_FRONT fields name)
  set(dest ${root}/${name})
  file(REMOVE_RECURSE ${dest})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${dest} ${CMAKE_COMMAND} --install ${BUILD_DIR} ${fields}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: cmake --install failed (${rc}):\n${out}${err}")
  endif()

  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${dest} ${dest}/*)
  list(SORT entries)
  if(NOT entries STREQUAL expected_entries)
    message(FATAL_ERROR "${name}: installed\n  ${entries}\nexpected\n  ${expected_entries}")
  endif()

  set(installed ${dest}/var/www/plug-in/ai/linear.cgi)
  execute_process(COMMAND stat -c %a ${installed} OUTPUT_VARIABLE mode OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT mode STREQUAL 755)
    message(FATAL_ERROR "${name}: linear.cgi has mode ${mode}, expected 755")
  endif()
  file(SIZE ${installed} installed_size)
  file(SIZE ${PLUGIN} built_size)
  if(name STREQUAL strip)
    if(NOT installed_size LESS built_size)
      message(FATAL_ERROR "strip: installed ${installed_size} bytes, not less than the unstripped ${built_size}")
    endif()
  else()
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${PLUGIN} ${installed} RESULT_VARIABLE differs)
    if(differs)
      message(FATAL_ERROR "${name}: the installed linear.cgi differs from the built one")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${root})
