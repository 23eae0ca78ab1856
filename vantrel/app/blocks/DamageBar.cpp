/*
 * Turns a grade and an optional score into a painted bar and its texts. The grade decides whether
 * there is a fill and words, the score's ODG how long the fill is and which number stands beside
 * them. paint lays down ground, fill and edge, asks places for the text areas and then draws the
 * texts through clips, so that the ink changes where the fill ends. Nothing is kept between calls.
 */
#include "vantrel/app/blocks/DamageBar.h"

#include "measure/picture/Theme.h"
#include "meter/i18n/Phrasebook.h"
#include "vantrel/app/blocks/BlockColumn.h"
#include "vantrel/app/desk/Desk.h"
#include "vantrel/app/panels/TargetLook.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace orvello::vantrel
{
namespace theme = meter::theme;

namespace
{

// A NaN or infinite ODG counts as no score, which keeps it out of the clamp in filled and the
// formatting in number.
bool graded(DamageGrade grade, std::optional<DamageScore> const& score)
{
    return grade != DamageGrade::none && score && std::isfinite(score->odg);
}

/** Draws within a rectangle of the clip; an empty rectangle draws nothing. */
template <typename Draw>
void clipped(juce::Graphics& g, juce::Rectangle<float> clip, Draw&& draw)
{
    if (clip.getWidth() <= 0.0f || clip.getHeight() <= 0.0f)
        return;
    juce::Graphics::ScopedSaveState saved(g);
    // The clip goes in as a path because the rectangle overload of reduceClipRegion takes whole
    // pixels, while the end of the fill can fall between two.
    juce::Path path;
    path.addRectangle(clip);
    g.reduceClipRegion(path, juce::AffineTransform());
    draw();
}

} // namespace

std::array<std::pair<double, juce::Colour>, 4> DamageBar::stops()
{
    // The positions must rise strictly from 0 to 1, since inkAt divides by the distance between
    // neighbours. scale repeats these colours and positions, so a change here has to be made there
    // too.
    return {{{0.0, juce::Colour(desk::kGreen)},
             {0.5, juce::Colour(desk::kYellow)},
             {0.75, juce::Colour(desk::kOrange)},
             {1.0, juce::Colour(desk::kRed)}}};
}

juce::Colour DamageBar::inkAt(double x)
{
    auto const s = stops();
    if (!std::isfinite(x) || x < 0.0)
        return s[0].second;
    x = std::min(x, 1.0);
    for (size_t i = 1; i < s.size(); ++i)
        if (x <= s[i].first)
        {
            auto const& [lowAt, low] = s[i - 1];
            auto const& [highAt, high] = s[i];
            // For x = 0.6 the neighbours are 0.5 and 0.75, so the colour lies (0.6 − 0.5) / 0.25 =
            // 0.4 of the way from yellow to orange.
            return low.interpolatedWith(high, static_cast<float>((x - lowAt) / (highAt - lowAt)));
        }
    return s.back().second;
}

juce::ColourGradient DamageBar::scale(juce::Rectangle<float> bar)
{
    auto const cy = bar.getY() + bar.getHeight() / 2.0f;
    juce::ColourGradient gradient(juce::Colour(desk::kGreen), bar.getX(), cy, juce::Colour(desk::kRed),
                                  bar.getX() + bar.getWidth(), cy, false);
    gradient.addColour(0.5, juce::Colour(desk::kYellow));
    gradient.addColour(0.75, juce::Colour(desk::kOrange));
    return gradient;
}

float DamageBar::filled(DamageGrade grade, std::optional<DamageScore> const& score)
{
    if (!graded(grade, score))
        return 0.0f;
    // Damage is a negative ODG, hence the sign change: −0.4 fills 0.4 of the bar, −1.3 all of it
    // and +0.1 nothing.
    return static_cast<float>(std::clamp(-score->odg, 0.0, 1.0));
}

juce::String DamageBar::number(DamageGrade grade, std::optional<DamageScore> const& score)
{
    if (!graded(grade, score))
        return {};
    // The number goes on growing after the fill is full at −1: −2.5 shows 2.50 on a full bar. It
    // stops at 4.00, and a positive ODG counts as 0.
    double const magnitude = score->odg > 0.0 ? 0.0 : std::min(4.0, -score->odg);
    return juce::String(magnitude, 2);
}

juce::Font DamageBar::wordFont(juce::Rectangle<float> bar)
{
    return theme::font(std::min(bar.getHeight() - 2.0f, 14.5f), 1);
}

DamageBar::Face DamageBar::face(juce::Rectangle<float> bar)
{
    auto const font = wordFont(bar);
    return {font, font, 8.0f, 8.0f, true, true};
}

float DamageBar::numberRoom(juce::Font const& font)
{
    return 3.0f * digitWidth(font) + theme::textBounds(font, ".").getWidth();
}

std::pair<juce::Rectangle<float>, juce::Rectangle<float>> DamageBar::places(juce::Rectangle<float> bar,
                                                                            Face const& face,
                                                                            juce::String const& words,
                                                                            juce::String const& number)
{
    float const x = bar.getX();
    float const y = bar.getY();
    float const w = bar.getWidth();
    float const h = std::max(bar.getHeight(), 0.0f);
    float const left = x + face.inset;
    float right = left + std::max(w - 2.0f * face.inset, 0.0f);
    juce::Rectangle<float> numberArea;
    if (number.isNotEmpty())
    {
        // The number keeps clear of the bar's rounded end, however small the face's inset.
        float const end = std::min(right, x + w - h / 2.0f);
        // The number is measured first because its left edge, less the gap, becomes the right
        // limit for the words.
        float const nw = theme::textBounds(face.figures, number).getWidth();
        numberArea = {end - nw, y, nw, h};
        right = end - nw - face.gap;
    }
    float const ww = theme::textBounds(face.words, words).getWidth();
    // Take a bar at 0, 200 wide and 20 high, insets and gap 8, and a number 30 wide: it spans 160
    // to 190, so the words must end by 152. Words 80 wide stay centred at 60, words 120 wide slide
    // left to 32, and words 160 wide start at 8 and are cut to 144.
    float const wx = std::max(std::min(x + w / 2.0f - ww / 2.0f, right - ww), left);
    return {{wx, y, std::max(std::min(right - wx, ww), 0.0f), h}, numberArea};
}

juce::String gradeWords(DamageGrade grade)
{
    // Relies on the numeric values of the enum: they pick the phrase key, and a value above 5
    // shares the key of 5.
    auto const n = static_cast<int>(grade);
    if (n <= 0)
        return {};
    return i18n::Phrasebook::shared().text("damageGrade" + std::to_string(std::min(n, 5)));
}

juce::String DamageBar::head(DamageGrade grade, std::optional<DamageScore> const& score)
{
    if (grade == DamageGrade::none)
        return {};
    auto const n = number(grade, score);
    if (n.isEmpty())
        return gradeWords(grade);
    return i18n::textWith("damageIs", n) + juce::String::fromUTF8(" \xe2\x80\x94 ") + gradeWords(grade);
}

juce::String DamageBar::tip(DamageGrade grade, std::optional<DamageScore> const& score)
{
    auto text = head(grade, score);
    // The head can be the grade's words alone, so the score is checked again before it is read.
    if (text.isEmpty() || !score || !std::isfinite(score->odg))
        return text;
    double const odg = score->odg;
    // With one decimal −0.04 would read as a negative zero, so the sign appears only below −0.05.
    // Unlike in number, the value is not limited to 4.
    text += "\nODG " + (odg < -0.05 ? minusSign() : juce::String()) + juce::String(std::fabs(odg), 1);
    if (score->audibleShare && std::isfinite(*score->audibleShare))
    {
        double const share = *score->audibleShare;
        // The share is limited before it is rounded: 0.456 gives 46, 1.2 gives 100 and −0.1 gives
        // 0.
        auto const percent = share < 0.0 ? 0 : static_cast<int>(std::lround(std::min(share, 1.0) * 100.0));
        text += juce::String::fromUTF8(" \xc2\xb7 ") + i18n::textWith("damageAudible", juce::String(percent));
    }
    return text;
}

juce::Rectangle<float> DamageBar::paint(juce::Graphics& g, juce::Rectangle<float> bar, DamageGrade grade,
                                        std::optional<DamageScore> const& score, juce::String const& words,
                                        Face const& face)
{
    // The negated comparisons also turn away a NaN size.
    if (!(bar.getWidth() > 0.0f) || !(bar.getHeight() > 0.0f))
        return {};
    float const r = bar.getHeight() / 2.0f;
    g.setColour(theme::kGround);
    g.fillRoundedRectangle(bar, r);

    float const fillW = std::max(filled(grade, score) * bar.getWidth(), 0.0f);
    juce::Rectangle<float> const fill{bar.getX(), bar.getY(), fillW, bar.getHeight()};
    bool const anyGrade = grade != DamageGrade::none;
    if (anyGrade)
        clipped(g, fill, [&] {
            // Gradient and shape span the whole bar and the clip cuts them, so a short fill shows
            // the green end of the scale, not a squeezed copy of all of it.
            g.setGradientFill(scale(bar));
            g.fillRoundedRectangle(bar, r);
        });

    g.setColour(theme::kEdge);
    // Moving the outline in by half a unit keeps its one-unit stroke inside the bar.
    g.drawRoundedRectangle({bar.getX() + 0.5f, bar.getY() + 0.5f, std::max(bar.getWidth() - 1.0f, 0.0f),
                            std::max(bar.getHeight() - 1.0f, 0.0f)},
                           r - 0.5f, 1.0f);

    auto const shown = face.withNumber ? number(grade, score) : juce::String();
    auto const [wordsArea, numberArea] = places(bar, face, words, shown);
    auto const drawNumber = [&](juce::Colour ink) {
        g.setColour(ink);
        g.setFont(face.figures);
        g.drawText(shown, numberArea.withX(numberArea.getX() - 4.0f).withWidth(numberArea.getWidth() + 4.0f),
                   juce::Justification::centredRight, false);
    };
    // A fill that ends inside the score would draw its digits half in one ink, half in the other:
    // the score is then drawn whole, in the text's ink, over both.
    float const fillEnd = bar.getX() + fillW;
    // With the number at 160 to 190 on a bar 200 wide, an ODG of −0.9 ends the fill at 180 and
    // counts as split; −0.5 ends it at 100 and does not.
    bool const split = shown.isNotEmpty() && fillEnd > numberArea.getX() - 1.0f && fillEnd < numberArea.getRight() + 1.0f;
    auto const text = [&](juce::Colour ink) {
        g.setColour(ink);
        g.setFont(face.words);
        g.drawText(words, wordsArea.withX(wordsArea.getX() - 2.0f).withWidth(wordsArea.getWidth() + 4.0f),
                   juce::Justification::centred, face.ellipsis);
        if (shown.isNotEmpty() && !split)
            drawNumber(ink);
    };
    if (anyGrade)
    {
        // The same texts are drawn twice in the same place, once for each side of the fill's end,
        // so a letter on the boundary changes ink partway. With a grade but no finite ODG the
        // first clip is empty and the second covers the bar.
        clipped(g, fill, [&] { text(theme::kGround); });
        clipped(g, {bar.getX() + fillW, bar.getY(), std::max(bar.getWidth() - fillW, 0.0f), bar.getHeight()},
                [&] { text(theme::kText); });
        if (split)
            clipped(g, bar, [&] { drawNumber(theme::kText); });
    }
    else
    {
        clipped(g, bar, [&] { text(theme::kText); });
    }
    return anyGrade ? fill : juce::Rectangle<float>();
}

juce::Rectangle<float> DamageBar::paint(juce::Graphics& g, juce::Rectangle<float> bar, DamageGrade grade,
                                        std::optional<DamageScore> const& score, juce::String const& words)
{
    return paint(g, bar, grade, score, words, face(bar));
}

} // namespace orvello::vantrel
