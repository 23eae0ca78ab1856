# The words files are built into the desktop library by the assembler. Each file's hash joins
# the definitions of the source that embeds it, so that a compiler cache never reuses an object
# made from other words.
function(vantrel_embed_words words_file embedding_source define)
  file(SHA256 ${words_file} words_hash)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${words_file})
  set_source_files_properties(${embedding_source} TARGET_DIRECTORY vantrel_desktop PROPERTIES
    COMPILE_DEFINITIONS "${define}=\"${words_file}\";${define}_HASH=${words_hash}"
    OBJECT_DEPENDS "${words_file}")
endfunction()

# The shell's words and the desk's words.
vantrel_embed_words(${CMAKE_SOURCE_DIR}/meter/i18n/Meter.yaml ${CMAKE_SOURCE_DIR}/meter/i18n/MeterWords.cpp VANTREL_METER_WORDS)
vantrel_embed_words(${CMAKE_SOURCE_DIR}/resources/Vantrel.yaml ${CMAKE_SOURCE_DIR}/vantrel/app/VantrelWords.cpp VANTREL_DESK_WORDS)
# The product's logo drawing, embedded the same way.
vantrel_embed_words(${CMAKE_SOURCE_DIR}/resources/Vantrel.svg ${CMAKE_SOURCE_DIR}/vantrel/app/VantrelArt.cpp VANTREL_LOGO_ART)
