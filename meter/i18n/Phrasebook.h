#pragma once

#include "meter/i18n/Languages.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvello::i18n
{

/** The desktop program's texts by key in the twelve interface languages.

    One process-wide object (shared()) holds a table of phrases per language, filled from
    words files, and the current language. It tells its listeners when the language
    changes, and hands the framework the translations of its own English texts so that the
    framework's dialogs and menus speak the same language.

    The tables are written only by add(), during start-up on the message thread; afterwards
    they are read-only and may be read from any thread. setLanguage(), feedJuce() and the
    listener list belong to the message thread.
*/
class Phrasebook
{
public:
    /** Told when the current language has changed. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** Called on the message thread after the language changed and the framework's
            texts were replaced. */
        virtual void languageChanged() = 0;
    };

    /** The one phrase book, made with the shell's words on the first call (from any
        thread). */
    static Phrasebook& shared();

    /** Makes the tables with the shell's words, English current, and feeds the framework. */
    Phrasebook();

    /** Merges the phrases of one words file held in memory into the tables. A key already
        present takes the new text, so the file added last wins. Blocks of codes that are not
        languages are ignored; data at an address already added is ignored.

        @param data  the file's first byte; it must stay alive while the book does
        @param size  the file's length in bytes
    */
    void add (const char* data, int size);

    /** The phrase of the key in the current language (see textIn). */
    juce::String text (std::string_view key) const;

    /** The phrase of the key in the given language, else in English, else the key itself. */
    juce::String textIn (Lang lang, std::string_view key) const;

    /** The phrase of the key in the given language, else in English; none when no words file
        added so far has the key. */
    std::optional<juce::String> find (Lang lang, std::string_view key) const;

    /** The text with "{0}", "{1}", ... replaced by the values in turn; each replacement works
        on the result of the earlier ones. A placeholder without a value stays. */
    static juce::String fill (juce::String text, std::initializer_list<juce::String> values);

    /** text(key) filled with the arguments: texts as they are, integers in decimal. */
    template <typename... Args>
    juce::String textWith (std::string_view key, Args const&... args) const
    {
        return fill (text (key), { juce::String (args)... });
    }

    /** The current language. */
    Lang language() const { return current.load(); }

    /** Makes the language current; when it changed, feeds the framework and then tells every
        listener. */
    void setLanguage (Lang lang);

    /** Replaces the framework's localised strings by those of the current language. */
    void feedJuce() const;

    /** The text feedJuce() hands the framework: the language's own name, then one line per
        framework text with its escaped English and its escaped phrase. */
    juce::String frameworkMappings() const;

    /** Who is told of a change of language; register with add(this), leave with remove(this). */
    juce::ListenerList<Listener> listeners;

private:
    using Table = std::map<std::string, juce::String, std::less<>>;

    std::array<Table, kLanguageCount> tables;
    std::vector<const char*> added;
    std::atomic<Lang> current { Lang::en };

    JUCE_DECLARE_NON_COPYABLE (Phrasebook)
};

/** Phrasebook::shared().textWith (key, value). */
juce::String textWith (std::string_view key, juce::String const& value);

} // namespace orvello::i18n
