# The desktop program's code: JUCE's interface modules compiled once into
# juce_desktop (beside juce_static, which holds the modules both programs use),
# and everything under appkit/, meter/ and vantrel/ in one static library.
set(VANTREL_DESKTOP_JUCE_MODULES
  juce_data_structures juce_gui_basics juce_gui_extra
  juce_audio_devices juce_audio_processors juce_audio_utils)

pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
find_package(SQLite3 REQUIRED)

add_library(juce_desktop STATIC)
foreach(module IN LISTS VANTREL_DESKTOP_JUCE_MODULES)
  file(GLOB module_sources ${JUCE_MODULES_DIR}/${module}/${module}*.cpp)
  target_sources(juce_desktop PRIVATE ${module_sources})
  target_compile_definitions(juce_desktop PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
target_include_directories(juce_desktop PUBLIC ${JUCE_MODULES_DIR})
# The framework's undefined behaviour reports and goes on, as juce_static's (cmake/Juce.cmake).
if(VANTREL_SANITIZE)
  target_compile_options(juce_desktop PRIVATE -fsanitize-recover=undefined)
endif()
target_compile_definitions(juce_desktop PUBLIC
  JUCE_PLUGINHOST_VST3=0 JUCE_PLUGINHOST_AU=0 JUCE_PLUGINHOST_LADSPA=0 JUCE_PLUGINHOST_LV2=0
  JUCE_PLUGINHOST_ARA=0 JUCE_USE_CDREADER=0 JUCE_USE_CDBURNER=0 JUCE_JACK=0 JUCE_ALSA=1)
target_link_libraries(juce_desktop PUBLIC juce_static PkgConfig::ALSA)
# JUCE's own sources warn a lot; they are not ours to fix.
target_compile_options(juce_desktop PRIVATE -w)

vantrel_glob_sources(DESKTOP_SOURCES appkit)
foreach(dir meter vantrel)
  vantrel_glob_sources(dir_sources ${dir})
  list(APPEND DESKTOP_SOURCES ${dir_sources})
endforeach()
list(FILTER DESKTOP_SOURCES EXCLUDE REGEX "/vantrel/app/main\\.cpp$")
add_library(vantrel_desktop STATIC ${DESKTOP_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
target_link_libraries(vantrel_desktop PUBLIC vantrel_shared juce_desktop SQLite::SQLite3)
target_compile_options(vantrel_desktop PRIVATE -Wall -Wextra)

# Extra settings of the desktop library, one file per concern in cmake/desktop/.
file(GLOB VANTREL_DESKTOP_EXTRAS ${CMAKE_SOURCE_DIR}/cmake/desktop/*.cmake)
list(SORT VANTREL_DESKTOP_EXTRAS)
foreach(extra IN LISTS VANTREL_DESKTOP_EXTRAS)
  include(${extra})
endforeach()
