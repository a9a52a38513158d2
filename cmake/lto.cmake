# LINEAR_LTO links linear.cgi with link-time optimisation: what the scaling
# cycle calls in other units and layers (the byte helpers, for one) is
# inlined into it.
#
# The layers' objects are compiled once, as fat LTO objects: they carry the
# compiler's intermediate code, which the optimised link of linear.cgi
# uses, and ordinary machine code, which every other program (tests, tools,
# host stand-ins) links. So the shipped executable is built from the very
# objects the tests link. -ffp-contract=off is given to the link as well,
# where the code is generated: the scaling must stay in its written
# single-precision order.
option(LINEAR_LTO "Build linear.cgi with link-time optimisation" ON)
if(LINEAR_LTO AND NOT LINEAR_SANITIZE AND NOT LINEAR_FUZZ)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT LINEAR_LTO_SUPPORTED OUTPUT LINEAR_LTO_WHY LANGUAGES CXX)
  if(LINEAR_LTO_SUPPORTED AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(LINEAR_LTO_SUPPORTED NO)
    set(LINEAR_LTO_WHY "fat LTO objects are set up for GCC only")
  endif()
  if(LINEAR_LTO_SUPPORTED)
    foreach(library IN LISTS LINEAR_LAYER_LIBRARIES)
      set_property(TARGET ${library} PROPERTY INTERPROCEDURAL_OPTIMIZATION ON)
      target_compile_options(${library} PRIVATE -ffat-lto-objects)
    endforeach()
    set_property(TARGET linear_cgi PROPERTY INTERPROCEDURAL_OPTIMIZATION ON)
    target_link_options(linear_cgi PRIVATE -ffp-contract=off -fno-fast-math)
  else()
    message(STATUS "linear.cgi without link-time optimisation: ${LINEAR_LTO_WHY}")
  endif()
endif()
