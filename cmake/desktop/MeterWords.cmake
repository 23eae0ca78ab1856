# The shell's words file is built into the desktop library by the assembler. Its hash joins the
# definitions so that a compiler cache never reuses an object made from other words.
set(VANTREL_METER_WORDS_FILE ${CMAKE_SOURCE_DIR}/meter/i18n/Meter.yaml)
set(VANTREL_METER_WORDS_SOURCE ${CMAKE_SOURCE_DIR}/meter/i18n/MeterWords.cpp)
file(SHA256 ${VANTREL_METER_WORDS_FILE} meter_words_hash)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VANTREL_METER_WORDS_FILE})
set_source_files_properties(${VANTREL_METER_WORDS_SOURCE} TARGET_DIRECTORY vantrel_desktop PROPERTIES
  COMPILE_DEFINITIONS "VANTREL_METER_WORDS=\"${VANTREL_METER_WORDS_FILE}\";VANTREL_METER_WORDS_HASH=${meter_words_hash}"
  OBJECT_DEPENDS "${VANTREL_METER_WORDS_FILE}")
