#pragma once

#include "jobs/MasterRecords.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>
#include <utility>

namespace orvello::vantrel
{

/** A master's damage as a pill-shaped bar: a green-to-red fill whose length follows the objective
    difference grade (ODG 0 to −1 spans the bar), the grade's words centred on it and the number
    at its right end; and the texts of the damage for tooltips. Message thread only. */
struct DamageBar
{
    /** How one bar is drawn. */
    struct Face
    {
        juce::Font words;
        juce::Font figures;
        float inset = 8; ///< of the texts from the bar's ends
        float gap = 8;   ///< least room between the words and the number
        bool withNumber = true;
        bool ellipsis = true; ///< words that do not fit end with an ellipsis
    };

    /** The scale's colour stops: green, yellow at 0.5, orange at 0.75, red. */
    static std::array<std::pair<double, juce::Colour>, 4> stops();

    /** The scale's colour at x in 0..1 (above 1 counts as 1; NaN or below 0 gives green). */
    static juce::Colour inkAt(double x);

    /** The whole scale laid along the bar. */
    static juce::ColourGradient scale(juce::Rectangle<float> bar);

    /** The filled share 0..1: −ODG clamped; 0 without a grade, a score or a finite ODG. */
    static float filled(DamageGrade grade, std::optional<DamageScore> const& score);

    /** The ODG's magnitude with two decimals, 0.00 to 4.00; empty without a grade, a score or a
        finite ODG. */
    static juce::String number(DamageGrade grade, std::optional<DamageScore> const& score);

    /** The bold theme font fitting the bar: min(height − 2, 14.5). */
    static juce::Font wordFont(juce::Rectangle<float> bar);

    /** The default face of a bar. */
    static Face face(juce::Rectangle<float> bar);

    /** The room a number d.dd takes in the font. */
    static float numberRoom(juce::Font const& font);

    /** Where the words and the number go: the number at the right inset, the words centred on the
        bar until they would touch it, then slid left and cut at the left inset. */
    static std::pair<juce::Rectangle<float>, juce::Rectangle<float>> places(juce::Rectangle<float> bar, Face const& face,
                                                                           juce::String const& words,
                                                                           juce::String const& number);

    /** "Damage: 1.30 — annoying", or the grade's words alone without a number; empty for no grade. */
    static juce::String head(DamageGrade grade, std::optional<DamageScore> const& score);

    /** The head and a line with the ODG and, when known, the share of the track in which the
        damage is audible. */
    static juce::String tip(DamageGrade grade, std::optional<DamageScore> const& score);

    /** Paints the bar with the given words; returns its filled part (empty for no grade). */
    static juce::Rectangle<float> paint(juce::Graphics& g, juce::Rectangle<float> bar, DamageGrade grade,
                                        std::optional<DamageScore> const& score, juce::String const& words,
                                        Face const& face);

    /** The same in the default face. */
    static juce::Rectangle<float> paint(juce::Graphics& g, juce::Rectangle<float> bar, DamageGrade grade,
                                        std::optional<DamageScore> const& score, juce::String const& words);
};

/** The words of a grade on the five-step impairment scale; empty for no grade. */
juce::String gradeWords(DamageGrade grade);

} // namespace orvello::vantrel
