# The update checker reads GitHub's release replies with nlohmann-json (header only), whose parser
# keeps its nesting on the heap.
find_package(nlohmann_json 3.11 REQUIRED)
target_link_libraries(vantrel_desktop PRIVATE nlohmann_json::nlohmann_json)
