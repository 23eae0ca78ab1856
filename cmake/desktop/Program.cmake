# The desktop program. The command-line program is copied into "Helpers" beside it: the desktop
# program registers that copy with the AI clients and finds it there.
add_executable(Vantrel ${CMAKE_SOURCE_DIR}/vantrel/app/main.cpp)
target_link_libraries(Vantrel PRIVATE vantrel_desktop)
target_compile_options(Vantrel PRIVATE -Wall -Wextra)
set(VANTREL_HELPER_PROGRAM ${CMAKE_BINARY_DIR}/Helpers/vantrel-cli)
add_custom_command(OUTPUT ${VANTREL_HELPER_PROGRAM}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:vantrel-cli> ${VANTREL_HELPER_PROGRAM}
  DEPENDS vantrel-cli VERBATIM)
add_custom_target(vantrel_helpers ALL DEPENDS ${VANTREL_HELPER_PROGRAM})
add_dependencies(Vantrel vantrel_helpers)
