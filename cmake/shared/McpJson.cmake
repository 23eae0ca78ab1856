# The MCP server reads its incoming lines with nlohmann-json (header only) from Debian.
find_package(nlohmann_json 3.11 REQUIRED)
target_link_libraries(vantrel_shared PRIVATE nlohmann_json::nlohmann_json)
