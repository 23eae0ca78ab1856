/*
 * Turns a block's height into a tier, and the tier into the rectangles, fonts and colours with
 * which the facts column is drawn. tierFor goes from height to tier and need goes back from a
 * wanted tier to a block height; both rest on the content heights that wordsEnd returns. rowArea
 * and barArea place the parts by fixed offsets from the column's top, and paint draws into them.
 * The offsets, the thresholds in tierFor and the two height tables describe one layout, so a
 * change to one must be carried into the others.
 */
#include "vantrel/app/blocks/BlockColumn.h"

#include "measure/picture/Theme.h"
#include "meter/i18n/Phrasebook.h"
#include "vantrel/app/blocks/LaneInfo.h"
#include "vantrel/app/panels/TargetLook.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace orvello::vantrel
{
namespace theme = meter::theme;

namespace
{

// Indexed by tier: the bottom of the lowest part plus 4 px. In tier 0 the bar starts at 90 and is
// 18 high, so 90 + 18 + 4 = 112; in tier 4 the name gives 6 + 20 + 4 = 30.
constexpr std::array<float, 5> kMasterEnds{112.0f, 94.0f, 70.0f, 52.0f, 30.0f};
// An original has no damage bar, so tier 0 ends below the LRA row (66 + 18 + 4 = 88) and tier 1 is
// as high as tier 2.
constexpr std::array<float, 5> kOriginalEnds{88.0f, 70.0f, 70.0f, 52.0f, 30.0f};
constexpr juce::uint32 kAmber = 0xfff2b84b;

bool isDigit(juce::juce_wchar c) { return c >= '0' && c <= '9'; }

float widthOf(juce::Font const& font, juce::String const& text) { return theme::textBounds(font, text).getWidth(); }

juce::String labelOf(BlockColumn::Row row)
{
    switch (row)
    {
    case BlockColumn::Row::lufs:
        return "LUFS";
    case BlockColumn::Row::truePeak:
        return "TP";
    case BlockColumn::Row::lra:
        return "LRA";
    }
    return {};
}

std::optional<double> valueOf(BlockColumn::Facts const& facts, BlockColumn::Row row)
{
    switch (row)
    {
    case BlockColumn::Row::lufs:
        return facts.lufs;
    case BlockColumn::Row::truePeak:
        return facts.truePeak;
    case BlockColumn::Row::lra:
        return facts.lra;
    }
    return std::nullopt;
}

// The sample reading from which the column's widths are reckoned, with the sign included.
juce::String signedSample() { return minusSign() + "88.8"; }

DamageGrade gradeOf(int grade) { return static_cast<DamageGrade>(std::clamp(grade, 0, 255)); }

} // namespace

float digitWidth(juce::Font const& font)
{
    float widest = 0.0f;
    for (juce::juce_wchar digit = '0'; digit <= '9'; ++digit)
        widest = std::max(widest, widthOf(font, juce::String::charToString(digit)));
    return std::max(widest, 0.0f);
}

float labelsWidth()
{
    return std::max({widthOf(theme::font(19.0f, 0), "LUFS"), widthOf(theme::font(15.0f, 0), "TP"),
                     widthOf(theme::font(15.0f, 0), "LRA"), 0.0f});
}

juce::String valueText(std::optional<double> v)
{
    // An absent reading becomes NaN, so absent and non-finite values take the same path through
    // readingText.
    return readingText(v ? *v : std::numeric_limits<double>::quiet_NaN());
}

juce::String BlockColumn::nameOf(std::string const& key, std::string const& name)
{
    // The suffix is five characters long, so the size test asks for at least one character before
    // it.
    if (key == "cd")
        return name.size() > 5 && name.ends_with(" Warm") ? "CD Warm" : "CD";
    return shownTargetName(key, name);
}

juce::Font BlockColumn::nameFont() { return theme::font(15.0f, 0); }

juce::Font BlockColumn::labelFont(Row row) { return theme::font(row == Row::lufs ? 19.0f : 15.0f, 0); }

juce::Font BlockColumn::valueFont(Row row)
{
    return row == Row::lufs ? theme::font(19.0f, 1) : theme::font(15.0f, 0);
}

// Tests the thresholds from the tallest down, so the first match shows the most. An original never
// gets sharedLineBar: at 80 px it falls past 88 to sharedLineChip, as does a master of that
// height.
BlockColumn::Tier BlockColumn::tierFor(float height, bool master)
{
    // The small allowance keeps a height such as 111.995, left by rounding, in the tier that
    // starts at 112.
    float const h = height + 0.01f;
    if (master)
    {
        if (h >= 112.0f)
            return Tier::everyRow;
        if (h >= 94.0f)
            return Tier::sharedLineBar;
    }
    else if (h >= 88.0f)
    {
        return Tier::everyRow;
    }
    if (h >= 70.0f)
        return Tier::sharedLineChip;
    if (h >= 52.0f)
        return Tier::loudnessRow;
    return Tier::nameAlone;
}

float BlockColumn::wordsEnd(bool master, Tier tier)
{
    // Guards the table index below against a number cast to Tier from outside the range.
    if (tier < Tier::everyRow || tier > Tier::nameAlone)
        return 0.0f;
    return (master ? kMasterEnds : kOriginalEnds)[static_cast<size_t>(tier)];
}

// The words' part and each pane get fixed shares of the block, so the height must satisfy the
// neediest of them. One pane takes a third; two take a quarter each and leave half. A master in
// tier 0 needs 112 + 8 = 120 without panes, and at least 112 / 0.5 = 224 with both, more if a
// pane's own need divided by its share is greater.
int BlockColumn::need(bool master, Desk::Cuts cuts, Tier tier)
{
    // Single precision throughout, as the body's split is computed.
    float const a = wordsEnd(master, tier);
    int const c = (cuts.gainReduction ? 1 : 0) + (cuts.delta ? 1 : 0);
    if (c == 0)
        return static_cast<int>(std::ceil(a + 8.0f));
    float const e = c == 1 ? 1.0f / 3.0f : 0.25f;
    float const rest = 1.0f - static_cast<float>(c) * e;
    // From tier 4 up the division gives the larger value; a + 8 decides only when the tier is out
    // of range and a is 0.
    float g = std::max(a / rest, a + 8.0f);
    if (cuts.gainReduction)
    {
        // The 8 px at the block's foot is charged to one pane only: to delta when it is present,
        // else to gain reduction.
        float const pane = LaneInfo::need(Desk::Pane::gainReduction, LaneInfo::Where::inBlock) + (cuts.delta ? 0.0f : 8.0f);
        g = std::max(g, pane / e);
    }
    if (cuts.delta)
        g = std::max(g, (LaneInfo::need(Desk::Pane::delta, LaneInfo::Where::inBlock) + 8.0f) / e);
    return static_cast<int>(std::ceil(g));
}

juce::Rectangle<float> BlockColumn::nameArea(juce::Rectangle<float> column)
{
    return {column.getX(), column.getY() + 6.0f, column.getWidth(), 20.0f};
}

juce::Rectangle<float> BlockColumn::rowArea(juce::Rectangle<float> column, Row row, Tier tier)
{
    float const x = column.getX();
    float const y = column.getY();
    float const w = column.getWidth();
    if (tier < Tier::everyRow || tier > Tier::nameAlone)
        return {};
    if (row == Row::lufs)
        return tier <= Tier::loudnessRow ? juce::Rectangle<float>(x, y + 28.0f, w, 20.0f) : juce::Rectangle<float>();
    if (tier == Tier::everyRow)
        return row == Row::truePeak ? juce::Rectangle<float>(x, y + 48.0f, w, 18.0f)
                                    : juce::Rectangle<float>(x, y + 66.0f, w, 18.0f);
    // Both shared-line tiers split the width in half, TP on the left and LRA on the right.
    if (tier <= Tier::sharedLineChip)
        return row == Row::truePeak ? juce::Rectangle<float>(x, y + 48.0f, std::max(w / 2.0f, 0.0f), 18.0f)
                                    : juce::Rectangle<float>(x + w / 2.0f, y + 48.0f, std::max(w - w / 2.0f, 0.0f), 18.0f);
    return {};
}

juce::Rectangle<float> BlockColumn::barArea(juce::Rectangle<float> column, Tier tier)
{
    if (tier != Tier::everyRow && tier != Tier::sharedLineBar)
        return {};
    return {column.getX() + 4.0f, column.getY() + (tier == Tier::everyRow ? 90.0f : 72.0f), column.getWidth() - 8.0f,
            18.0f};
}

juce::Colour BlockColumn::rowInk(Row row)
{
    switch (row)
    {
    case Row::truePeak:
        return juce::Colour(desk::kTruePeakRow);
    case Row::lra:
        return juce::Colour(desk::kLraRow);
    case Row::lufs:
        break;
    }
    return theme::kText;
}

std::string_view BlockColumn::tipKey(Row row)
{
    switch (row)
    {
    case Row::truePeak:
        return "columnTruePeakTip";
    case Row::lra:
        return "columnLraTip";
    case Row::lufs:
        break;
    }
    return "columnLufsTip";
}

juce::String BlockColumn::hiddenValues(Facts const& facts, Tier tier)
{
    // The first three tiers show every reading, so they have nothing to add.
    if (!facts.hasValues || (tier != Tier::loudnessRow && tier != Tier::nameAlone))
        return {};
    auto const dot = juce::String::fromUTF8(" \xc2\xb7 ");
    auto const pair = "TP " + valueText(facts.truePeak) + dot + "LRA " + valueText(facts.lra);
    return tier == Tier::loudnessRow ? pair : "LUFS " + valueText(facts.lufs) + dot + pair;
}

// A higher grade is milder in colour: 1 to 3 are red, 4 is amber, 5 and above green.
std::optional<juce::Colour> BlockColumn::chipInk(int grade)
{
    if (grade <= 0)
        return std::nullopt;
    if (grade <= 3)
        return juce::Colour(desk::kRed);
    if (grade == 4)
        return juce::Colour(kAmber);
    return juce::Colour(desk::kGreen);
}

juce::Colour BlockColumn::stripeInk(std::optional<juce::Colour> ink, bool active)
{
    auto const c = ink ? *ink : theme::kMuted.withAlpha(0.6f);
    // Without an ink, an inactive stripe ends at 0.6 × 0.7 = 0.42 opacity.
    return active ? c : c.withMultipliedAlpha(0.7f);
}

float BlockColumn::figuresWidth(juce::Font const& font, juce::String const& text)
{
    // Equal slots keep the width the same when one digit replaces another; the sign and the point
    // keep their own widths.
    float const slot = digitWidth(font);
    float width = 0.0f;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        auto const c = *p;
        width += isDigit(c) ? slot : widthOf(font, juce::String::charToString(c));
    }
    return width;
}

void BlockColumn::drawFigures(juce::Graphics& g, juce::Font const& font, juce::String const& text,
                              juce::Rectangle<float> area)
{
    float const slot = digitWidth(font);
    float right = area.getRight();
    // Works from the last character to the first, so the right edge stays fixed and the decimals
    // of stacked rows line up.
    for (int i = text.length(); --i >= 0;)
    {
        auto const c = text[i];
        auto const one = juce::String::charToString(c);
        float const w = isDigit(c) ? slot : widthOf(font, one);
        right -= w;
        // The box is 4 px wider than the slot on both sides, which leaves the centre where it was
        // and gives the glyph room.
        g.drawText(one, juce::Rectangle<float>(right - 4.0f, area.getY(), w + 8.0f, area.getHeight()),
                   juce::Justification::centred, false);
    }
}

float BlockColumn::rowsWidth()
{
    auto const sample = signedSample();
    float const widest = std::max({figuresWidth(theme::font(19.0f, 1), sample), figuresWidth(theme::font(15.0f, 0), sample),
                                   figuresWidth(theme::font(15.0f, 0), sample), 0.0f});
    // Left inset 10, labels, a gap of 7, the figures, right inset 8; the two insets are the ones
    // paint uses.
    return labelsWidth() + 10.0f + 7.0f + widest + 8.0f;
}

// Gives the wider of the two cells' needs, not their sum. LRA is measured without a sign.
float BlockColumn::pairNeed()
{
    auto const font = theme::font(12.0f, 0);
    return std::max(widthOf(font, "TP") + 3.0f + figuresWidth(font, signedSample()),
                    widthOf(font, "LRA") + 3.0f + figuresWidth(font, "88.8"));
}

DamageBar::Face BlockColumn::barFace(juce::String const& words, float width)
{
    auto font = theme::font(11.0f, 0);
    float const inner = std::max(width - 12.0f, 0.0f);
    float wordsWidth = widthOf(font, words);
    // Words longer than the bar in some language are set smaller rather than cut.
    if (wordsWidth > inner && wordsWidth > 0.0f)
    {
        // Scales by the overflow: in a bar 112 px wide the inner width is 100, so words 125 px
        // wide go from 11 to 8.8. The size stops at 8, below which words would be unreadable, and
        // is then measured again.
        font = theme::font(std::max(11.0f * inner / wordsWidth, 8.0f), 0);
        wordsWidth = widthOf(font, words);
    }
    // The score ends clear of the bar's rounded end (half the column bar's 18 px), not at the inset.
    float const room = std::max(width - 6.0f - 9.0f, 0.0f);
    // Words that had to shrink fill about the whole inner width, so the score gives way to them.
    bool const withNumber = room + 0.01f >= wordsWidth + 4.0f + DamageBar::numberRoom(font);
    return {font, font, 6.0f, 4.0f, withNumber, false};
}

juce::Rectangle<float> BlockColumn::paint(juce::Graphics& g, juce::Rectangle<float> column, Facts const& facts,
                                          Tier tier, bool active)
{
    float const x = column.getX();
    float const y = column.getY();
    float const w = column.getWidth();
    // The lowest 8 px of the column stay unpainted, matching the 8 that need adds.
    juce::Rectangle<float> const ground{x, y, w, std::max(column.getHeight() - 8.0f, 0.0f)};
    g.setColour(active ? theme::kLane.interpolatedWith(juce::Colours::white, 0.05f) : theme::kLane);
    g.fillRoundedRectangle(ground, 6.0f);
    // Restores the caller's clip region on each of the returns below.
    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(ground.toNearestInt());

    bool const marked = facts.hasValues && facts.grade >= 1;
    // Chip and bar exclude each other by tier, and neither appears for grade 0 or without values.
    bool const chip = marked && tier >= Tier::sharedLineChip && tier <= Tier::nameAlone;
    bool const bar = marked && (tier == Tier::everyRow || tier == Tier::sharedLineBar);

    float const left = x + 10.0f;
    // In a column 150 px wide the text starts at 10, is 132 wide and ends at 142.
    float const textWidth = std::max(std::max(x + w - left, 0.0f) - 8.0f, 0.0f);
    float const right = left + textWidth;

    // With a chip the name gives up 16 px: 10 for the dot and 6 between them.
    juce::Rectangle<float> const nameBox{left, y + 6.0f, chip ? std::max(textWidth - 16.0f, 0.0f) : textWidth, 20.0f};
    auto font = nameFont();
    float const nameWidth = widthOf(font, facts.name);
    // A long name shrinks in proportion, down to 11, and is cut with an ellipsis only if it is
    // still too wide.
    if (nameWidth > nameBox.getWidth() && nameWidth > 0.0f)
        font = theme::font(std::max(font.getHeight() * nameBox.getWidth() / nameWidth, 11.0f), 0);
    g.setColour(theme::kText);
    g.setFont(font);
    g.drawText(facts.name, nameBox, juce::Justification::centredLeft, true);

    if (!facts.hasValues)
        return {};

    for (auto row : {Row::lufs, Row::truePeak, Row::lra})
    {
        auto const area = rowArea(column, row, tier);
        if (area.isEmpty())
            continue;
        g.setColour(rowInk(row));
        auto const value = valueText(valueOf(facts, row));
        if (row != Row::lufs && (tier == Tier::sharedLineBar || tier == Tier::sharedLineChip))
        {
            auto const small = theme::font(12.0f, 0);
            // Each cell is half the text width after a 6 px gap: 132 gives (132 − 6) / 2 = 63. The
            // LRA cell is placed from the right edge.
            float const half = (textWidth - 6.0f) / 2.0f;
            float const cellX = row == Row::truePeak ? left : right - half;
            juce::Rectangle<float> const cell{cellX, area.getY(), std::max(half, 0.0f), area.getHeight()};
            g.setFont(small);
            g.drawText(labelOf(row), cell, juce::Justification::centredLeft, false);
            drawFigures(g, small, value, cell);
            continue;
        }
        g.setFont(labelFont(row));
        g.drawText(labelOf(row), juce::Rectangle<float>(left, area.getY(), labelsWidth(), area.getHeight()),
                   juce::Justification::centredRight, false);
        g.setFont(valueFont(row));
        // Ends the figures at the same right edge as the chip, instead of at the column's edge.
        drawFigures(g, valueFont(row), value, area.withRight(std::max(right, area.getX())));
    }

    if (chip)
    {
        g.setColour(chipInk(facts.grade).value_or(theme::kMuted));
        g.fillEllipse(right - 10.0f, y + 11.0f, 10.0f, 10.0f);
        // The returned square reaches 4 px beyond the dot on each side.
        return {right - 14.0f, y + 7.0f, 18.0f, 18.0f};
    }
    if (bar)
    {
        auto const box = barArea(column, tier);
        // Grades above 5 share the words of grade 5; the bar itself still receives the grade as
        // given.
        auto const words = i18n::Phrasebook::shared().text("damageChip" + std::to_string(std::min(facts.grade, 5)));
        DamageBar::paint(g, box, gradeOf(facts.grade), facts.score, words, barFace(words, box.getWidth()));
        return box;
    }
    return {};
}

} // namespace orvello::vantrel
