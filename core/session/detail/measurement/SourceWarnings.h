#pragma once

#include "core/text/Fact.h"

namespace korvane::session::detail {

/** The two source warnings that follow from the readings and the built-in engine rules. A
    missing or mistyped rule is a broken build and traps. */
struct SourceWarnings
{
    /** The sentence a quiet source gets, with the threshold it fell under. */
    struct Quiet
    {
        /** sourceGainOnly below input.quiet.gainOnlyLufs, sourceQuiet below
            input.quiet.warningLufs, else kNoSentence. */
        text::FactId sentence = 0;
        /** The threshold compared against, LUFS. */
        double thresholdLufs = 0.0;
    };

    /** The sentence id that stands for no sentence. */
    static constexpr text::FactId kNoSentence = 1;

    /** The warning for an integrated loudness of `integratedLufs`; a NaN reading gives no
        sentence (with the warning threshold). */
    static Quiet quiet(double integratedLufs);

    /** Whether the low end's side share is wide, with the threshold it is compared against. */
    struct WideBass
    {
        bool wide = false;
        double threshold = 0.0;
    };

    /** Wide when `sideFraction` is at least observations.wideBass.sideFractionAtLeast. */
    static WideBass wideBass(double sideFraction);
};

} // namespace korvane::session::detail
