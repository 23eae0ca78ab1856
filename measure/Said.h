#pragma once

#include "core/session/records/LoudnessMode.h"
#include "core/session/records/measurement/MeasurementReason.h"
#include "core/text/Fact.h"
#include "core/text/Lang.h"
#include "core/text/OwnedFact.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvello::vantrel {

/**
    A text of the mastering side kept as it is made, so that it can be said again in any of the
    twelve languages: bytes that no language changes, a sentence of the core's catalogue with its
    arguments, a number with its unit, the words of a key (the front end's, else English) filled
    with further texts, or texts one after another. A default-made one holds nothing (`empty()`):
    a text only known as finished bytes.

    Said in the current mastering-text language (`text()`), it gives the same bytes as the
    string-building helpers of SpokenLanguage.h.
*/
class Said
{
public:
    enum class Kind : std::uint8_t { none = 0, literal = 1, fact = 2, amount = 3, words = 4, join = 5 };

    Said() = default;

    /** Bytes shown as they are in every language. */
    static Said literal(std::string text);
    /** A sentence of the catalogue; one whose text arguments do not fit an OwnedFact is kept as
        its bytes in the current language. */
    static Said fact(const korvane::session::text::Fact& fact);
    /** A sentence without arguments. */
    static Said fact(korvane::session::text::FactId id);
    /** The number with its unit as spoken::amount says it; an em dash when absent or not finite. */
    static Said amount(std::optional<double> value, korvane::session::text::Unit unit, int digits, bool sign);
    /** The words of `key` as ShellWords::say gives them, filled with the arguments. */
    static Said words(std::string_view key, std::vector<Said> arguments = {});
    /** The words of `key` as ShellWords::sayOr gives them: `english` where nobody has words for it. */
    static Said wordsOr(std::string_view key, std::string_view english, std::vector<Said> arguments = {});
    /** The parts one after another. */
    static Said join(std::vector<Said> parts);

    /** This text followed by `more`. */
    Said operator+(Said more) const;
    Said operator+(std::string_view more) const;

    Kind kind() const { return shape; }
    bool empty() const { return shape == Kind::none; }

    /** Said in the current mastering-text language. */
    std::string text() const;
    /** Said in `lang`; English for a value above 11. */
    std::string in(korvane::session::text::Lang lang) const;

    /** A compact, self-delimiting form for storing; empty for an empty text. */
    std::string encoded() const;
    /** The text of an encoded form; nothing for a form that is not exactly one whole text. */
    static std::optional<Said> decoded(std::string_view form);

    /** Lines kept in one form, as a join of the lines. */
    static std::string encodedLines(const std::vector<Said>& lines);
    /** The lines of encodedLines; nothing for any other form. */
    static std::optional<std::vector<Said>> decodedLines(std::string_view form);

    /** The lines said in `lang` and joined by line feeds. */
    static std::string linesIn(const std::vector<Said>& lines, korvane::session::text::Lang lang);

private:
    struct Reader;
    void write(std::string& out) const;
    static std::optional<Said> read(Reader& reader, int depth);

    Kind shape = Kind::none;
    std::string bytes;   ///< literal: the text; words: the key
    std::string english; ///< words: the English where nobody has words for the key
    std::shared_ptr<const korvane::session::OwnedFact> sentence;
    std::optional<double> number;
    korvane::session::text::Unit unit = korvane::session::text::Unit::none;
    std::uint8_t digits = 0;
    bool sign = false;
    std::vector<Said> parts; ///< words: the arguments; join: the parts
};

/** Texts of the mastering side that SpokenLanguage.h also gives finished. */
namespace saying {

/** Why a measurement is missing, as spoken::reason says it. */
Said reason(korvane::session::MeasurementReason reason);
/** The name of a loudness mode, as spoken::modeName says it. */
Said modeName(korvane::session::LoudnessMode mode);

} // namespace saying

} // namespace orvello::vantrel
