# Extra settings of the programs' shared library, one file per concern in cmake/shared/.
file(GLOB VANTREL_SHARED_EXTRAS ${CMAKE_SOURCE_DIR}/cmake/shared/*.cmake)
list(SORT VANTREL_SHARED_EXTRAS)
foreach(extra IN LISTS VANTREL_SHARED_EXTRAS)
  include(${extra})
endforeach()
