# The picture's typeface, Inter from Debian's fonts-inter, is built into the programs so that
# a picture looks the same wherever it is drawn; DejaVu Sans from fonts-dejavu-core with it, for
# the signs Inter has no glyph for (the sharp of note names).
find_file(VANTREL_INTER_REGULAR_FILE NAMES Inter-Regular.otf Inter-Regular.ttf
          PATHS /usr/share/fonts/opentype/inter /usr/share/fonts/truetype/inter NO_DEFAULT_PATH)
find_file(VANTREL_INTER_BOLD_FILE NAMES Inter-Bold.otf Inter-Bold.ttf
          PATHS /usr/share/fonts/opentype/inter /usr/share/fonts/truetype/inter NO_DEFAULT_PATH)
find_file(VANTREL_SIGNS_REGULAR_FILE NAMES DejaVuSans.ttf
          PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH)
find_file(VANTREL_SIGNS_BOLD_FILE NAMES DejaVuSans-Bold.ttf
          PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH)

set(VANTREL_EMBEDDED_FONTS_SOURCE ${CMAKE_SOURCE_DIR}/measure/picture/EmbeddedFonts.cpp)
if(VANTREL_INTER_REGULAR_FILE AND VANTREL_INTER_BOLD_FILE AND EXISTS ${VANTREL_EMBEDDED_FONTS_SOURCE})
  # The files' hashes join the definitions, so that a compiler cache never reuses an object
  # made from other font bytes (the assembler reads the files behind the preprocessor's back).
  file(SHA256 ${VANTREL_INTER_REGULAR_FILE} regular_hash)
  file(SHA256 ${VANTREL_INTER_BOLD_FILE} bold_hash)
  set(font_definitions "VANTREL_INTER_REGULAR=\"${VANTREL_INTER_REGULAR_FILE}\";VANTREL_INTER_BOLD=\"${VANTREL_INTER_BOLD_FILE}\";VANTREL_INTER_HASH=${regular_hash}${bold_hash}")
  set(font_files "${VANTREL_INTER_REGULAR_FILE};${VANTREL_INTER_BOLD_FILE}")
  if(VANTREL_SIGNS_REGULAR_FILE AND VANTREL_SIGNS_BOLD_FILE)
    file(SHA256 ${VANTREL_SIGNS_REGULAR_FILE} signs_hash)
    file(SHA256 ${VANTREL_SIGNS_BOLD_FILE} signs_bold_hash)
    list(APPEND font_definitions "VANTREL_SIGNS_REGULAR=\"${VANTREL_SIGNS_REGULAR_FILE}\"" "VANTREL_SIGNS_BOLD=\"${VANTREL_SIGNS_BOLD_FILE}\"" "VANTREL_SIGNS_HASH=${signs_hash}${signs_bold_hash}")
    list(APPEND font_files ${VANTREL_SIGNS_REGULAR_FILE} ${VANTREL_SIGNS_BOLD_FILE})
  else()
    message(WARNING "fonts-dejavu-core not found: signs Inter lacks, such as the sharp, show as boxes")
  endif()
  set_source_files_properties(${VANTREL_EMBEDDED_FONTS_SOURCE} TARGET_DIRECTORY vantrel_shared PROPERTIES
    COMPILE_DEFINITIONS "${font_definitions}"
    OBJECT_DEPENDS "${font_files}")
elseif(EXISTS ${VANTREL_EMBEDDED_FONTS_SOURCE})
  message(WARNING "fonts-inter not found: pictures use the system's default typeface")
endif()
