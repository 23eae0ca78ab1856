#pragma once

#include <string_view>

namespace korvane::appkit
{

/** The product's identity as the kit shows it: six UTF-8 texts, each a pointer and a length
    into text that lives as long as the program (usually literals). */
struct ProductCard
{
    /** The maker's name, as shown on the maker line of the brand mark. */
    std::string_view makerName;
    /** The product's name, as shown on the product line of the brand mark. */
    std::string_view productName;
    /** The product's key, a short lower-case identifier. */
    std::string_view productKey;
    /** The address of the product's web page. */
    std::string_view productPage;
    /** The key under which the maker's update endpoint knows the product. */
    std::string_view updateKey;
    /** The product's name written as one word, as in program and folder names. */
    std::string_view runTogetherName;
};

} // namespace korvane::appkit
