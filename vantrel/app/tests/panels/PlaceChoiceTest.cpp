/*
 * Checks the three-part place switch through its free functions, without a window. segment() lays
 * out the parts, at() must agree with it when a point is hit, wordsOf() reads the shared
 * phrasebook, and paint() is judged by pixels of an image. The parts are 48, 84 and 66 wide, 198
 * together, and 22 high; the numbers in the tests follow from these.
 */
#include "vantrel/app/panels/PlaceChoice.h"

#include "measure/picture/Theme.h"
#include "meter/i18n/Languages.h"
#include "meter/i18n/Phrasebook.h"
#include "vantrel/app/VantrelWords.h"

#include "vantrel/app/tests/fixtures/TestImages.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace orvello::vantrel;
using Place = Desk::Place;

TEST(PlaceChoice, SitsAtTheRightEndOrCentredOnANarrowRectangle)
{
    struct Case
    {
        juce::Rectangle<int> r;
        int left;
        int top;
    };
    // The left edge is the right end minus 198: 300 - 198 = 102. In a width of 150 the strip is
    // centred and overhangs, (150 - 198) / 2 = -24. The top is centred as well, 40 + (30 - 22) / 2
    // = 44, and halves round towards zero: a height of 21 leaves 7, a height of 20 gives 6.
    Case const cases[] = {
        {{0, 0, 300, 22}, 102, 0},  {{0, 0, 150, 22}, -24, 0}, {{10, 40, 198, 30}, 10, 44},
        {{0, 7, 300, 21}, 102, 7},  {{0, 7, 300, 20}, 102, 6},
    };
    for (auto const& c : cases)
    {
        EXPECT_EQ(placechoice::segment(c.r, Place::off), juce::Rectangle<int>(c.left, c.top, 48, 22)) << c.r.toString();
        EXPECT_EQ(placechoice::segment(c.r, Place::inBlocks), juce::Rectangle<int>(c.left + 48, c.top, 84, 22));
        EXPECT_EQ(placechoice::segment(c.r, Place::lane), juce::Rectangle<int>(c.left + 132, c.top, 66, 22));
    }
    EXPECT_EQ(placechoice::segment({0, 0, 300, 22}, Place::lane).getRight(), 300);
    EXPECT_TRUE(placechoice::segment({0, 0, 300, 22}, static_cast<Place>(7)).isEmpty());
}

TEST(PlaceChoice, HitsTakeLeftAndTopEdgesOnly)
{
    juce::Rectangle<int> const r{0, 0, 300, 22};
    int const left = 102;
    struct Case
    {
        juce::Point<int> p;
        std::optional<Place> place;
    };
    // A part owns its left column but not the one at its right edge: 47 is still off, 48 is in
    // blocks, and 198 is outside. Rows run the same way, from 0 to 21.
    Case const cases[] = {
        {{left, 0}, Place::off},          {{left + 47, 21}, Place::off},       {{left + 48, 10}, Place::inBlocks},
        {{left + 131, 10}, Place::inBlocks}, {{left + 132, 10}, Place::lane},  {{left + 197, 10}, Place::lane},
        {{left + 198, 10}, std::nullopt}, {{left - 1, 10}, std::nullopt},      {{left + 60, 22}, std::nullopt},
        {{left + 60, -1}, std::nullopt},
    };
    for (auto const& c : cases)
        EXPECT_EQ(placechoice::at(r, c.p), c.place) << c.p.toString();
}

TEST(PlaceChoice, WordsInTheCurrentLanguage)
{
    useDeskWords();
    auto& book = orvello::i18n::Phrasebook::shared();
    book.setLanguage(orvello::i18n::Languages::all()[0]);
    EXPECT_EQ(placechoice::wordsOf(Place::off), juce::String("off"));
    EXPECT_EQ(placechoice::wordsOf(Place::inBlocks), juce::String("in blocks"));
    EXPECT_EQ(placechoice::wordsOf(Place::lane), juce::String("lane"));
    EXPECT_TRUE(placechoice::wordsOf(static_cast<Place>(-1)).isEmpty());
    book.setLanguage(orvello::i18n::Languages::fromCode("de").value());
    EXPECT_EQ(placechoice::wordsOf(Place::lane), juce::String("Spur"));
    // The phrasebook is shared by the process, so German must not stay set for later tests.
    book.setLanguage(orvello::i18n::Languages::all()[0]);
}

namespace
{
/** Whether the divider's pixel at x, the middle of its height, is drawn. */
bool dividerAt(juce::Image const& image, int x)
{
    auto const p = image.getPixelAt(x, 11);
    auto const edge = orvello::meter::theme::kEdge.brighter(0.2f);
    return p.getAlpha() > 200 && std::abs(p.getRed() - edge.getRed()) <= 3 && std::abs(p.getBlue() - edge.getBlue()) <= 3;
}
} // namespace

TEST(PlaceChoice, OnlyDividersBetweenUnlitSegmentsShowAndTheLitSegmentIsFilled)
{
    useDeskWords();
    juce::Image strip(juce::Image::ARGB, 198, 22 * 3, true);
    struct Case
    {
        Place current;
        bool beforeInBlocks;
        bool beforeLane;
    };
    // A divider shows when neither neighbour is lit. With off lit, the one at 48 touches it and is
    // hidden while the one at 132 shows; with the middle part lit both are hidden.
    Case const cases[] = {{Place::off, false, true}, {Place::inBlocks, false, false}, {Place::lane, true, false}};
    int row = 0;
    for (auto const& c : cases)
    {
        juce::Image image(juce::Image::ARGB, 198, 22, true);
        {
            // The scope ends the drawing before pixels are read.
            juce::Graphics g(image);
            placechoice::paint(g, {0, 0, 198, 22}, c.current);
        }
        EXPECT_EQ(dividerAt(image, 48), c.beforeInBlocks) << static_cast<int>(c.current);
        EXPECT_EQ(dividerAt(image, 132), c.beforeLane) << static_cast<int>(c.current);
        auto const lit = placechoice::segment({0, 0, 198, 22}, c.current);
        EXPECT_EQ(image.getPixelAt(lit.getX() + 4, 4), orvello::meter::theme::kAccent);
        juce::Graphics(strip).drawImageAt(image, 0, 22 * row++);
    }
    test_images::saveArtefact(strip, "place-choice.png");
}
