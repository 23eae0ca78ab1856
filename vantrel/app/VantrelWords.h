#pragma once

#include <string>
#include <string_view>

// The desk's words file (resources/Vantrel.yaml), built into the program by the assembler so
// that the phrase book needs no file where the program runs. The mastering face adds it to the
// phrase book at start; tests of the desk's views add it themselves (useDeskWords).
extern "C" const char vantrelDeskWords[];
extern "C" const int vantrelDeskWordsSize;

namespace orvello::vantrel::wordsdata
{

/** The first byte of the desk's words file. */
inline const char* const Vantrel_yaml = vantrelDeskWords;

/** The length of the desk's words file in bytes. */
inline const int& Vantrel_yamlSize = vantrelDeskWordsSize;

} // namespace orvello::vantrel::wordsdata

namespace orvello::vantrel
{

/** Adds the desk's words file to the shared phrase book; adding it again changes nothing. */
void useDeskWords();

/** The mastering side's lookup of its short texts (ShellWords::use): the shared phrase book's
    text of the key in the language of the code (English for a code that is none of the twelve),
    else its English text; empty when the phrase book lacks the key, so that the built-in
    English answers instead of the key. Any thread, once the words files are added. */
std::string deskShellWords (std::string_view languageCode, std::string_view key);

} // namespace orvello::vantrel
