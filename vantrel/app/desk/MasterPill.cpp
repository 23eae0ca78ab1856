/*
 * Lays out, animates and paints a two-part pill and passes its clicks to callbacks. The setters
 * skip repainting when nothing visible changes, and painting, clicks and the tooltip read the same
 * state and refusal, so they agree on what the right part offers. Hover, clicks and tooltips split
 * the pill through partAt. A breath runs from timerCallback through advance to glow, and while the
 * pill is hidden it waits with its timer stopped until paint restarts it.
 */
#include "vantrel/app/desk/MasterPill.h"

#include "measure/picture/Theme.h"
#include "meter/i18n/Phrasebook.h"
#include "meter/view/Caret.h"
#include "meter/view/Pill.h"

#include <algorithm>
#include <cmath>

namespace orvello::vantrel
{

namespace theme = meter::theme;

namespace
{
constexpr int kGoWidth = 64;
constexpr int kTicksPerSecond = 30;
constexpr double kLongestBreath = 10.0;
constexpr double kBreathSeconds = 2.5;
juce::Colour const kWhite{0xffffffff};
} // namespace

juce::Font MasterPill::textFont()
{
    return theme::font(14.5f, 0);
}

// Text up to 45 px gives the least width, 140. From 46 px the width is the text plus 94, so the
// two rules meet: 46 + 94 = 140. Text beyond 110 px stops at 204. The 94 covers the 64 px GO area
// and the margins that paint leaves, so a 56 px text gets a 150 px pill and 57 px to draw in.
int MasterPill::widthFor(float textWidth)
{
    int const a = static_cast<int>(std::ceil(textWidth));
    return a < 46 ? 140 : std::min(a, 110) + 94;
}

void MasterPill::setText(juce::String t)
{
    if (t == text)
        return;
    text = std::move(t);
    repaint();
}

void MasterPill::setInks(std::vector<juce::Colour> colours)
{
    if (colours == inks)
        return;
    inks = std::move(colours);
    repaint();
}

// A breath starts on entering ready or when the number of unmade modes grows while ready. Going
// from 3 to 2 only stores the count, which paint does not show; going from 2 to 3 breathes again.
// The other states hold a count of 0 and end a running breath.
void MasterPill::setState(State s, int unmade)
{
    if (s == State::ready)
    {
        if (state == State::ready && unmade <= count)
        {
            count = unmade;
            return;
        }
        state = State::ready;
        count = unmade;
        breathe();
        return;
    }
    // Compared before state is overwritten, or a change would go unnoticed.
    bool const changed = s != state;
    state = s;
    count = 0;
    stopTimer();
    if (breathing)
        endBreath();
    if (changed)
        repaint();
}

void MasterPill::setRefusal(juce::String why)
{
    if (why == refusal)
        return;
    refusal = std::move(why);
    repaint();
}

void MasterPill::setProgress(double p)
{
    // NaN and both infinities count as 0, so an infinite value shows an empty bar, not a full one.
    double const clamped = std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0;
    if (clamped == progress)
        return;
    progress = clamped;
    repaint();
}

int MasterPill::preferredWidth(int) const
{
    return widthFor(meter::caret::widthAfter(textFont(), text, 2));
}

// A pill of 64 px or less is all GO area, which leaves no modes part to click.
juce::Rectangle<int> MasterPill::goArea() const
{
    int const gw = std::min(getWidth(), kGoWidth);
    return {getWidth() - gw, 0, gw, getHeight()};
}

int MasterPill::partAt(juce::Point<int> p) const
{
    if (!getLocalBounds().contains(p))
        return 0;
    return goArea().contains(p) ? 2 : 1;
}

// The tick time is set before the timer starts, so the first tick adds only the time since this
// start and not the time the timer stood still.
void MasterPill::startTicking()
{
    lastTick = juce::Time::getMillisecondCounterHiRes();
    startTimerHz(kTicksPerSecond);
}

// Leaves the timer alone; setState and calm stop it before they call this.
void MasterPill::endBreath()
{
    breathing = false;
    elapsed = 0;
    repaint();
}

void MasterPill::breathe()
{
    breathing = hover == 0 && !isMouseOver();
    elapsed = 0;
    arm();
    repaint();
}

void MasterPill::calm()
{
    stopTimer();
    if (breathing)
        endBreath();
}

// Does nothing while the pill is not showing. The breath stays pending with breathing set, and
// paint makes the same check later.
void MasterPill::arm()
{
    if (breathing && !isTimerRunning() && isShowing())
        startTicking();
}

void MasterPill::advance(double seconds)
{
    if (!breathing)
        return;
    elapsed += seconds;
    // Ten seconds are exactly four breaths of 2.5 s, so the glow is back near 0 when the breath
    // ends and does not jump. Changing one constant alone can break that.
    if (elapsed >= kLongestBreath)
    {
        stopTimer();
        breathing = false;
        elapsed = 0;
    }
    repaint();
}

// A raised cosine: 0 at 0 s, 0.5 at 0.625 s, 1 at 1.25 s and 0 again at 2.5 s.
float MasterPill::glow() const
{
    if (!breathing)
        return 0.0f;
    return static_cast<float>(0.5 - 0.5 * std::cos(2.0 * juce::MathConstants<double>::pi * elapsed / kBreathSeconds));
}

void MasterPill::timerCallback()
{
    double const now = juce::Time::getMillisecondCounterHiRes();
    // A hidden pill stops ticking but keeps breathing and elapsed, so the breath goes on from the
    // same point when the pill is painted again.
    if (!isShowing())
        stopTimer();
    else
        advance((now - lastTick) / 1000.0);
    lastTick = now;
}

// Entering ends the breath for good: mouseExit does not resume it.
void MasterPill::mouseEnter(juce::MouseEvent const& e)
{
    mouseMove(e);
    calm();
}

void MasterPill::mouseMove(juce::MouseEvent const& e)
{
    int const now = partAt(e.getPosition());
    if (now == hover)
        return;
    hover = now;
    repaint();
}

void MasterPill::mouseExit(juce::MouseEvent const&)
{
    hover = 0;
    repaint();
}

void MasterPill::mouseUp(juce::MouseEvent const& e)
{
    if (!isEnabled() || !e.mouseWasClicked())
        return;
    int const part = partAt(e.getPosition());
    // Stays null for a press outside the pill and for a refused GO. In allMade the GO area falls
    // back to onModes, the same callback as the left part.
    std::function<void()> const* call = nullptr;
    if (part == 1)
        call = &onModes;
    else if (part == 2)
        call = state == State::making ? &onStop : state == State::ready ? (goRefused() ? nullptr : &onGo) : &onModes;
    if (call != nullptr && *call)
        (*call)();
}

juce::String MasterPill::getTooltip()
{
    auto const at = getMouseXYRelative();
    int const part = partAt(at);
    auto& words = i18n::Phrasebook::shared();
    if (part == 2 && goRefused())
        return refusal;
    if (part == 2)
        return words.text(state == State::making ? "stopMakingTip" : state == State::ready ? "goTip" : "goMadeTip");
    if (part == 1)
        return words.text("modesTip");
    return {};
}

void MasterPill::paint(juce::Graphics& g)
{
    if (breathing && !isTimerRunning() && isShowing())
        startTicking();

    float const w = static_cast<float>(getWidth());
    float const h = static_cast<float>(getHeight());
    // Inset by 1 px so that the 1.5 px outline, which reaches 0.75 px beyond the path, is not cut
    // off at the component's edge.
    juce::Rectangle<float> const r{1.0f, 1.0f, std::max(w - 2.0f, 0.0f), std::max(h - 2.0f, 0.0f)};
    float const gw = std::min(w, static_cast<float>(kGoWidth));
    float const gx = w - gw;
    bool const enabled = isEnabled();
    float const corner = r.getHeight() / 2.0f;

    juce::Path shape;
    shape.addRoundedRectangle(r, corner);
    g.setColour(hover == 1 && enabled ? theme::kRaised.brighter(0.15f) : theme::kRaised);
    g.fillPath(shape);

    {
        // The GO fill and the progress bar are plain rectangles; the clip gives them the pill's
        // round end. It is lifted at the end of this block, before the outline is stroked across
        // the same edge.
        juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(shape);
        juce::Rectangle<float> const go{gx, 1.0f, std::max(gw - 1.0f, 0.0f), r.getHeight()};
        bool const goOn = enabled && !goRefused();
        juce::Colour const base = goOn ? theme::kAccent : theme::kMuted;
        if (!goOn)
            g.setColour(base.withAlpha(0.22f));
        else if (state == State::ready)
        {
            float const toWhite = (hover == 2 ? 0.12f : 0.0f) + (breathing ? glow() * 0.3f : 0.0f);
            g.setColour(base.interpolatedWith(kWhite, toWhite).withAlpha(1.0f));
        }
        else
            g.setColour(base.withAlpha(hover == 2 ? 0.32f : 0.22f));
        g.fillRect(go);
        if (state == State::making)
        {
            g.setColour(base.withAlpha(0.85f));
            g.fillRect(go.withWidth(std::max((gw - 1.0f) * static_cast<float>(progress), 0.0f)));
        }
    }

    float const outline = enabled ? 0.95f : 0.35f;
    if (enabled && inks.size() >= 2)
    {
        juce::ColourGradient gradient(inks.front(), r.getX(), 0.0f, inks.back(), r.getRight(), 0.0f, false);
        // Places the inner inks evenly between the two ends: with three inks the middle one sits
        // at 0.5, with four they sit at 1/3 and 2/3.
        for (size_t i = 1; i + 1 < inks.size(); ++i)
            gradient.addColour(static_cast<double>(i) / static_cast<double>(inks.size() - 1), inks[i]);
        juce::FillType fill(gradient);
        fill.setOpacity(outline);
        g.setFillType(fill);
    }
    else
        g.setColour((enabled && !inks.empty() ? inks.front() : theme::kMuted).withMultipliedAlpha(outline));
    g.strokePath(shape, juce::PathStrokeType(1.5f));

    juce::Font const font = textFont();
    g.setFont(font);
    if (!enabled)
        g.setColour(theme::kMuted.withMultipliedAlpha(0.5f));
    else
        g.setColour(hover == 1 ? kWhite : theme::kText);
    float const textX = std::min(gx, r.getX()) + 14.0f;
    float const textW = std::max(std::max(gx - r.getX(), 0.0f) - 28.0f, 0.0f);
    if (textW > 0)
        meter::caret::drawWithWords(g, text, 2, {textX, r.getY(), textW, r.getHeight()}, juce::Justification::centred,
                                    true);

    juce::Colour mark = theme::kMuted.withMultipliedAlpha(0.5f);
    if (enabled && !goRefused())
        mark = kWhite.withAlpha(state == State::allMade ? 0.5f : 1.0f);
    g.setColour(mark);
    if (state == State::making)
    {
        // The stop square replaces the word and the play glyph, hence the early return.
        float const s = 0.3f * r.getHeight();
        g.fillRoundedRectangle((gw - s) / 2.0f + gx - 1.0f, (h - s) / 2.0f, s, s, 1.5f);
        return;
    }
    juce::Font const bold = theme::font(14.5f, 1);
    float const tw = bold.getStringWidthFloat("GO");
    float const gs = 0.26f * r.getHeight();
    // Centres the word, a 5 px gap and the glyph as one group, shifted 1 px to the left.
    float const x0 = gx + gw / 2.0f - (5.0f + tw + gs) / 2.0f - 1.0f;
    g.setFont(bold);
    g.drawText("GO", juce::Rectangle<float>{x0, 0.0f, tw + 1.0f, h}, juce::Justification::centredLeft, false);
    meter::Pill::drawGlyph(g, meter::Pill::play, {x0 + tw + 5.0f, h / 2.0f - gs / 2.0f, gs, gs}, mark);
}

} // namespace orvello::vantrel
