/*
 * Checks how the planner's findings become sentences. The PlanText builders turn a finding into a
 * text::Fact, an id with arguments, and return an empty optional when there is nothing to say;
 * Text then renders the fact in a language. Most tests compare ids and arguments, which survive a
 * change of wording, and a few compare the English text. Findings are changed step by step within
 * a test, so the order of the checks matters.
 */
#include "core/planner/PlanText.h"
#include "core/planner/PlanView.h"
#include "core/text/Facts.h"
#include "core/text/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane::session {
namespace {

namespace facts = text::facts;

std::string english(const text::Fact& f)
{
    return text::Text::text(f, text::Lang::en);
}

// Fills the hand-set fields and the matching provenance, since advice is about values the user
// chose. The machine's own cutoff field is left alone.
HpfFinding byHand(double cutoff, std::int32_t slope)
{
    HpfFinding f;
    f.provenance = code(FindingProvenance::byHand);
    f.handCutoff = cutoff;
    f.handSlope = slope;
    return f;
}

TEST(PlanText, HighPassSlopeAdvice)
{
    EXPECT_FALSE(PlanText::hpfSlopeAdvice(byHand(35, 12)));
    EXPECT_FALSE(PlanText::hpfSlopeAdvice(byHand(35, 24)));
    const auto gentle = PlanText::hpfSlopeAdvice(byHand(35, 6));
    ASSERT_TRUE(gentle);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the sentence free to change.
    EXPECT_EQ(english(*gentle).rfind("An HPF slope of 6 dB/oct is gentler than usual (from 12): ", 0), 0u)
        << english(*gentle);
    const auto steep = PlanText::hpfSlopeAdvice(byHand(35, 48));
    ASSERT_TRUE(steep);
    EXPECT_EQ(steep->id, facts::hpfSlopeSteep);
    // The same gentle slope gets no advice once the finding is the machine's.
    HpfFinding machine = byHand(35, 6);
    machine.provenance = code(FindingProvenance::machine);
    EXPECT_FALSE(PlanText::hpfSlopeAdvice(machine));
}

TEST(PlanText, HighPassCutoffAdviceAndSentence)
{
    // Both ends of the comfortable range, 30 and 42 Hz, are inside it; a tenth of a hertz beyond
    // either one brings advice.
    EXPECT_FALSE(PlanText::hpfCutoffAdvice(byHand(30.0, 24)));
    EXPECT_FALSE(PlanText::hpfCutoffAdvice(byHand(42.0, 24)));
    const auto below = PlanText::hpfCutoffAdvice(byHand(29.9, 24));
    ASSERT_TRUE(below);
    EXPECT_EQ(below->id, facts::hpfBelowComfort);
    EXPECT_EQ(PlanText::hpfCutoffAdvice(byHand(42.1, 24))->id, facts::hpfAboveComfort);

    HpfFinding f;
    f.kind = 0;
    f.cutoff = 33.0;
    EXPECT_EQ(PlanText::hpf(f).id, facts::hpfNote);
    EXPECT_EQ(PlanText::hpf(f).args[1].integer, 0);
    f.kind = 5;
    EXPECT_EQ(PlanText::hpf(f).id, facts::hpfShort);
    EXPECT_EQ(PlanText::hpf(f).args[1].number, 10.0);
    // Provenance outranks kind: the finding still has kind 5, but off and fromProject choose their
    // own sentences.
    f.provenance = code(FindingProvenance::off);
    EXPECT_EQ(PlanText::hpf(f).id, facts::hpfOff);
    f.provenance = code(FindingProvenance::fromProject);
    EXPECT_EQ(PlanText::hpf(f).id, facts::hpfKept);
    // Provenance goes back to machine first, because the two before it choose a sentence without
    // using the kind. Kinds run from 0 to 7, and 8 must abort rather than yield some sentence.
    f.provenance = code(FindingProvenance::machine);
    f.kind = 8;
    EXPECT_DEATH(PlanText::hpf(f), "");
}

TEST(PlanText, MonoBassAdviceOutsideTheZones)
{
    MonoBassFinding f;
    f.provenance = code(FindingProvenance::byHand);
    // 79 Hz is below both starting points, 80 for a club and 120 for vinyl, so the sentence names
    // both. The expected text needs the non-breaking spaces before the units.
    f.handCrossover = 79.0;
    const auto below = PlanText::monoBassAdvice(f);
    ASSERT_TRUE(below);
    EXPECT_EQ(english(*below), "Mono bass at 79\u00a0Hz is lower than both a club (from 80\u00a0Hz) and vinyl (from "
                               "120\u00a0Hz) ask for.");
    f.handCrossover = 201.0;
    const auto outside = PlanText::monoBassAdvice(f);
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->id, facts::monoBassOutsideZones);
    EXPECT_EQ(outside->args[1].number, 120.0);
    EXPECT_EQ(outside->args[2].number, 200.0);
    // The edges and the inside of the zones give no advice, which makes 80 and 200 inclusive.
    for (const double hz : {80.0, 120.0, 150.0, 200.0}) {
        f.handCrossover = hz;
        EXPECT_FALSE(PlanText::monoBassAdvice(f)) << hz;
    }
}

TEST(PlanText, MonoBassVerdicts)
{
    MonoBassFinding f;
    f.kind = 1;
    f.loss = 1.5;
    EXPECT_EQ(PlanText::monoBass(f)->id, facts::monoBassPartial);
    // Switching the device off silences the partial verdict, but not the anti-phase one checked
    // next.
    f.provenance = code(FindingProvenance::off);
    EXPECT_FALSE(PlanText::monoBass(f));
    f.kind = 2;
    EXPECT_EQ(PlanText::monoBass(f)->id, facts::monoBassAntiPhase);
    // The verdict itself already speaks of the anti-phase here, so the separate polarity line
    // stays empty. Once the verdict becomes the kept sentence, the polarity line takes over, and
    // the warning appears once in both cases.
    EXPECT_FALSE(PlanText::monoBassPolarity(f));
    f.provenance = code(FindingProvenance::fromProject);
    EXPECT_EQ(PlanText::monoBass(f)->id, facts::monoBassKept);
    EXPECT_EQ(PlanText::monoBassPolarity(f)->id, facts::monoBassAntiPhase);
    f.kind = 3;
    // Unlike the partial verdict, the unmeasured one is given even when the device is off.
    f.provenance = code(FindingProvenance::off);
    EXPECT_EQ(PlanText::monoBass(f)->id, facts::monoBassUnmeasured);
    // Only 60 of 180 seconds were weighed, so a separate sentence says that the verdict rests on a
    // part.
    f.covered = 60.0;
    f.whole = 180.0;
    EXPECT_EQ(PlanText::monoBassCoverage(f)->id, facts::monoBassPartWeighed);
}

TEST(PlanText, LimiterAndDither)
{
    LimiterFinding l;
    l.ceilingDbTp = -1.0;
    l.cutting = true;
    l.place = NeedlesPlace::shortRuns;
    l.cutDb = 3.0;
    EXPECT_EQ(PlanText::limiter(l).id, facts::limiterShort);
    // A choice by hand replaces the sentence about short runs, although the place and the cut stay
    // the same.
    l.provenance = code(NeedlesProvenance::byHand);
    EXPECT_EQ(PlanText::limiter(l).id, facts::limiterManual);
    // The place is still set but nothing is cut, which reads as needles switched off. With no
    // place at all, the reason in why selects the sentence.
    l.cutting = false;
    EXPECT_EQ(PlanText::limiter(l).id, facts::limiterNeedlesOff);
    l.place = NeedlesPlace::none;
    l.why = NeedlesWhy::littleNeed;
    EXPECT_EQ(PlanText::limiter(l).id, facts::limiterLittleNeed);
    EXPECT_EQ(PlanText::limiter(l).args[2].number, 3.0);
    l.why = NeedlesWhy::shell;
    EXPECT_EQ(PlanText::limiter(l).id, facts::limiterPlain);
    l.againstMachine = true;
    EXPECT_EQ(PlanText::needlesAgainstMachine(l)->id, facts::needlesAgainstMachine);
    // The flag is still set, but while measurements are pending there is no machine choice to
    // contradict, so nothing is said.
    l.why = NeedlesWhy::pending;
    EXPECT_FALSE(PlanText::needlesAgainstMachine(l));

    DitherFinding d;
    d.bits = 16;
    d.on = true;
    // Both flags are set on purpose: dither that is on wins over the mark that it was turned off
    // by hand.
    d.offByHand = true;
    EXPECT_EQ(PlanText::dither(d).id, facts::ditherOn);
    d.on = false;
    EXPECT_EQ(PlanText::dither(d).id, facts::ditherOffByHand);
    d.offByHand = false;
    // At 24 bits dither is not applied, and the sentence still names 16 as its second argument.
    d.bits = 24;
    EXPECT_EQ(PlanText::dither(d).id, facts::ditherNotApplied);
    EXPECT_EQ(PlanText::dither(d).args[1].integer, 16);
}

TEST(PlanText, EveryBuilderRendersInEnglish)
{
    // Each fact the builders make must match its catalogue sentence.
    HpfFinding h;
    // Kinds 0 to 7 are the whole valid range; one more would abort. The braces around int make a
    // failure print the kind as a number, since a uint8_t is streamed as a character.
    for (std::uint8_t kind = 0; kind < 8; ++kind) {
        h.kind = kind;
        EXPECT_TRUE(text::Text::complete(PlanText::hpf(h))) << int{kind};
        EXPECT_FALSE(english(PlanText::hpf(h)).empty()) << int{kind};
    }
    LimiterFinding l;
    for (std::uint8_t why = 0; why <= 12; ++why) {
        l.why = static_cast<NeedlesWhy>(why);
        EXPECT_FALSE(english(PlanText::limiter(l)).empty()) << int{why};
        l.againstMachine = true;
        // Some reasons give no such sentence, so an empty optional is accepted and only sentences
        // that exist must render.
        if (const auto f = PlanText::needlesAgainstMachine(l))
            EXPECT_FALSE(english(*f).empty()) << int{why};
    }
    GlueFinding g;
    g.state = code(GlueState::on);
    g.bpm = 120.0;
    g.heardBpm = 97.3;
    // The held release needs both times, the 50 ms used and the 30 ms asked for, so that they
    // differ and the sentence has something to report.
    g.releaseHeld = true;
    g.releaseMs = 50.0;
    g.askedReleaseMs = 30.0;
    EXPECT_FALSE(english(*PlanText::glueTempo(g)).empty());
    EXPECT_FALSE(english(*PlanText::glueRelease(g)).empty());
    EqFinding e;
    e.warn = true;
    e.db = 2.5;
    e.hz = 1000.0;
    EXPECT_FALSE(english(*PlanText::eqAdvice(e)).empty());
}

} // namespace
} // namespace korvane::session
