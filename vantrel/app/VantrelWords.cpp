#include "vantrel/app/VantrelWords.h"

#include "meter/i18n/Languages.h"
#include "meter/i18n/Phrasebook.h"

#ifndef VANTREL_DESK_WORDS
#error "The build passes the path of Vantrel.yaml as VANTREL_DESK_WORDS"
#endif

// The build passes the file's path; its hash joins the definitions so that a compiler cache
// never reuses an object made from other words (the assembler reads the file behind the
// preprocessor's back).
asm (".section .rodata\n"
     ".balign 16\n"
     ".global vantrelDeskWords\n.hidden vantrelDeskWords\n"
     ".global vantrelDeskWordsSize\n.hidden vantrelDeskWordsSize\n"
     "vantrelDeskWords:\n"
     ".incbin \"" VANTREL_DESK_WORDS "\"\n"
     "vantrelDeskWordsEnd:\n"
     ".byte 0\n"
     ".balign 4\n"
     "vantrelDeskWordsSize:\n"
     ".int vantrelDeskWordsEnd - vantrelDeskWords\n"
     ".previous\n");

namespace orvello::vantrel
{

void useDeskWords()
{
    i18n::Phrasebook::shared().add (wordsdata::Vantrel_yaml, wordsdata::Vantrel_yamlSize);
}

std::string deskShellWords (std::string_view languageCode, std::string_view key)
{
    auto const language = i18n::Languages::fromCode (languageCode).value_or (i18n::Lang::en);
    if (auto const phrase = i18n::Phrasebook::shared().find (language, key))
        return phrase->toStdString();
    return {};
}

} // namespace orvello::vantrel
