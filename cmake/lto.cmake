# LINEAR_LTO builds linear.cgi from the units' sources with link-time
# optimisation, so that the byte helpers and the cell codecs, each in a unit
# of its own, are inlined into the scaling cycle: about a third fewer
# instructions per cycle. The library that tests and tools link stays a
# plain one. -ffp-contract=off is given to the link as well, where the code
# is generated: the scaling must stay in its written single-precision order.
option(LINEAR_LTO "Build linear.cgi with link-time optimisation" ON)
if(LINEAR_LTO AND NOT LINEAR_SANITIZE AND NOT LINEAR_FUZZ)
  include(CheckIPOSupported)
  check_ipo_supported(RESULT LINEAR_LTO_SUPPORTED OUTPUT LINEAR_LTO_WHY LANGUAGES CXX)
  if(LINEAR_LTO_SUPPORTED)
    target_sources(linear_cgi PRIVATE ${LINEAR_SOURCES})
    set_property(TARGET linear_cgi PROPERTY INTERPROCEDURAL_OPTIMIZATION ON)
    target_link_options(linear_cgi PRIVATE -ffp-contract=off -fno-fast-math)
  else()
    message(STATUS "linear.cgi without link-time optimisation: ${LINEAR_LTO_WHY}")
  endif()
endif()
