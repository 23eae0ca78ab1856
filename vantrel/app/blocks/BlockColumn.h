#pragma once

#include "jobs/MasterRecords.h"
#include "vantrel/app/blocks/DamageBar.h"
#include "vantrel/app/desk/Desk.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <string>
#include <string_view>

namespace orvello::vantrel
{

/** The column of facts on a block's left: the target's name, the integrated loudness, true peak
    and loudness range, and a master's damage as a bar or a dot. Five height tiers, from 0 (every
    reading on a row of its own) to 4 (the name alone), fix what shows and the least height of a
    block. Message thread only. */
struct BlockColumn
{
    /** The reading rows. */
    enum class Row : int
    {
        lufs = 0,
        truePeak = 1,
        lra = 2,
    };

    /** The height tiers, 0..4, compared by their order: a smaller tier shows more. */
    enum class Tier : int
    {
        /** Every reading on a row of its own; a graded master's damage bar below them. */
        everyRow = 0,
        /** TP and LRA side by side on one line; the damage bar below them. */
        sharedLineBar = 1,
        /** TP and LRA on one line; the damage chip beside the name. */
        sharedLineChip = 2,
        /** The name and the LUFS row; the damage chip. */
        loudnessRow = 3,
        /** The name alone; the damage chip. */
        nameAlone = 4,
    };

    /** What a block hands to the column for one paint. */
    struct Facts
    {
        bool hasValues = false; ///< a done master with its result, or a measured original
        juce::String name;
        std::optional<double> lufs;
        std::optional<double> truePeak;
        std::optional<double> lra;
        int grade = 0; ///< the damage grade as a number; 0 none, always for the original
        std::optional<DamageScore> score;
    };

    /** The shown name of a target: "CD" (with " Warm") for "cd", else shownTargetName. */
    static juce::String nameOf(std::string const& key, std::string const& name);

    static juce::Font nameFont();
    static juce::Font labelFont(Row row);
    static juce::Font valueFont(Row row);

    /** The tier for the height available to the column's words. */
    static Tier tierFor(float height, bool master);
    /** The height of a tier's content; 0 for a value outside the tiers. */
    static float wordsEnd(bool master, Tier tier);
    /** The least block height for a tier with the panes the block holds. */
    static int need(bool master, Desk::Cuts cuts, Tier tier);

    static juce::Rectangle<float> nameArea(juce::Rectangle<float> column);
    /** A row's rectangle; empty for a row that the tier does not show. */
    static juce::Rectangle<float> rowArea(juce::Rectangle<float> column, Row row, Tier tier);
    /** The damage bar's rectangle in tiers 0 and 1; empty otherwise. */
    static juce::Rectangle<float> barArea(juce::Rectangle<float> column, Tier tier);
    static juce::Colour rowInk(Row row);
    /** The phrase key of a row's tooltip. */
    static std::string_view tipKey(Row row);
    /** The readings a tier hides, for the tooltip: "TP −1.0 · LRA 6.2" in tier 3, with the
        loudness before them in tier 4; empty otherwise. */
    static juce::String hiddenValues(Facts const& facts, Tier tier);
    /** The damage chip's colour; none for no grade. */
    static std::optional<juce::Colour> chipInk(int grade);
    /** The block stripe's colour: the ink, or muted; less strong when not active. */
    static juce::Colour stripeInk(std::optional<juce::Colour> ink, bool active);

    /** The width of a text whose digits take the widest digit's width each. */
    static float figuresWidth(juce::Font const& font, juce::String const& text);
    /** Draws a text right-aligned in the area, each digit in a slot of the widest digit, with
        the font already set on the context (the font only measures). */
    static void drawFigures(juce::Graphics& g, juce::Font const& font, juce::String const& text,
                            juce::Rectangle<float> area);

    /** The width that the reading rows need. */
    static float rowsWidth();
    /** The width that the shared TP and LRA line needs. */
    static float pairNeed();

    /** The face of the damage bar for these words in a bar of that width: the words whole (their
        font made smaller when they are wider than the bar's inner width), and the score beside
        them only when both fit with the gap between them; never an ellipsis. */
    static DamageBar::Face barFace(juce::String const& words, float width);

    /** Paints the column; returns the damage chip's or bar's rectangle (empty when neither). */
    static juce::Rectangle<float> paint(juce::Graphics& g, juce::Rectangle<float> column, Facts const& facts,
                                        Tier tier, bool active);
};

/** The largest width of the ten digits in the font. */
float digitWidth(juce::Font const& font);

/** The largest width of the three row labels in their fonts. */
float labelsWidth();

/** A reading with one decimal and the minus sign below −0.05; "—" when absent or not finite. */
juce::String valueText(std::optional<double> v);

} // namespace orvello::vantrel
