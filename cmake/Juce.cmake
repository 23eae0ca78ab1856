# JUCE 7 from Debian, compiled once into one static library. The codecs JUCE
# would bundle are stripped by Debian; the system libraries are linked instead.
find_package(JUCE CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisfile vorbisenc ogg libpng libjpeg zlib opusfile libcurl)

add_library(juce_static STATIC)
target_link_libraries(juce_static
  PRIVATE
    juce::juce_core juce::juce_events juce::juce_graphics
    juce::juce_audio_basics juce::juce_audio_formats
  PUBLIC
    juce::juce_recommended_config_flags
    PkgConfig::CODECS)
target_compile_definitions(juce_static PUBLIC
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_STANDALONE_APPLICATION=1
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_USE_CURL=1
  JUCE_WEB_BROWSER=0
  JUCE_USE_MP3AUDIOFORMAT=1
  JUCE_USE_FLAC=1
  JUCE_USE_OGGVORBIS=1
  JUCE_INCLUDE_FLAC_CODE=0
  JUCE_INCLUDE_OGGVORBIS_CODE=0
  JUCE_INCLUDE_PNGLIB_CODE=0
  JUCE_INCLUDE_JPEGLIB_CODE=0
  JUCE_INCLUDE_ZLIB_CODE=0
  JUCE_MODAL_LOOPS_PERMITTED=0)
# Consumers see the module headers and settings without compiling the modules again.
target_include_directories(juce_static INTERFACE
  $<TARGET_PROPERTY:juce::juce_core,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(juce_static INTERFACE
  JUCE_MODULE_AVAILABLE_juce_core=1 JUCE_MODULE_AVAILABLE_juce_events=1
  JUCE_MODULE_AVAILABLE_juce_graphics=1 JUCE_MODULE_AVAILABLE_juce_audio_basics=1
  JUCE_MODULE_AVAILABLE_juce_audio_formats=1)
find_package(Freetype REQUIRED)
find_package(Threads REQUIRED)
target_link_libraries(juce_static PUBLIC Freetype::Freetype fontconfig Threads::Threads dl)
# Under the sanitizers the framework's undefined behaviour reports and goes on, so that
# tools/sanitizers/ubsan.supp can pass over its known cases by file; halt_on_error ends the rest.
if(VANTREL_SANITIZE)
  target_compile_options(juce_static PRIVATE -fsanitize-recover=undefined)
endif()
