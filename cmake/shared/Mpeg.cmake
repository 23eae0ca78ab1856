# MP3 files are decoded through libmpg123.
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
target_link_libraries(vantrel_shared PUBLIC PkgConfig::MPG123)
