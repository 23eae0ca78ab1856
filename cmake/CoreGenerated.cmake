# The compiled-in documents: tools/docgen reads the TOML sources in resources/
# with the core's own strict reader and writes them as constant node trees,
# plus the configuration version pair. Regenerated whenever a source changes.

file(GLOB DOCGEN_TOML_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/core/toml/*.cpp ${CMAKE_SOURCE_DIR}/core/toml/embedded/*.cpp)
add_executable(docgen
  ${CMAKE_SOURCE_DIR}/tools/docgen/main.cpp
  ${CMAKE_SOURCE_DIR}/core/config/VersionHash.cpp
  ${DOCGEN_TOML_SOURCES})
target_include_directories(docgen PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(docgen PRIVATE -ffp-contract=off -fno-fast-math -Wall -Wextra)

set(VANTREL_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)

# Compiles resources/SOURCE into the core as the document NAMESPACE::NAME.
function(vantrel_embed_document namespace name source)
  string(REPLACE "::" "_" file_name ${name})
  string(REPLACE "::" "_" ns_dir ${namespace})
  set(out ${VANTREL_GENERATED_DIR}/documents/${ns_dir}_${file_name}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTREL_GENERATED_DIR}/documents
    COMMAND docgen document ${out} ${namespace} ${name} ${CMAKE_SOURCE_DIR}/resources/${source}
    DEPENDS docgen ${CMAKE_SOURCE_DIR}/resources/${source}
    COMMENT "Compiling document ${source}"
    VERBATIM)
  target_sources(core PRIVATE ${out})
endfunction()

set(CONFIG_NAMESPACE korvane::session::config::embedded)
vantrel_embed_document(${CONFIG_NAMESPACE} targets targets.toml)
vantrel_embed_document(${CONFIG_NAMESPACE} engine engine.toml)
vantrel_embed_document(${CONFIG_NAMESPACE} bands bands.toml)

# The text layer's documents: number formats, the message catalogue and one band-text
# document per language.
set(TEXT_NAMESPACE korvane::session::text::embedded)
vantrel_embed_document(${TEXT_NAMESPACE} format format.toml)
vantrel_embed_document(${TEXT_NAMESPACE} catalog catalog.toml)
foreach(code cs de en es fr it pl pt ro ru tr uk)
  vantrel_embed_document(${TEXT_NAMESPACE} bandText::${code} bandText/${code}.toml)
endforeach()

set(CONFIG_SOURCES
  ${CMAKE_SOURCE_DIR}/resources/targets.toml
  ${CMAKE_SOURCE_DIR}/resources/engine.toml
  ${CMAKE_SOURCE_DIR}/resources/bands.toml)
set(VERSIONS_OUT ${VANTREL_GENERATED_DIR}/documents/config_versions.cpp)
add_custom_command(
  OUTPUT ${VERSIONS_OUT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTREL_GENERATED_DIR}/documents
  COMMAND docgen versions ${VERSIONS_OUT} ${CONFIG_SOURCES}
  DEPENDS docgen ${CONFIG_SOURCES}
  COMMENT "Computing the configuration version pair"
  VERBATIM)
target_sources(core PRIVATE ${VERSIONS_OUT})
