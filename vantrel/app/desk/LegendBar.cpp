/*
 * Draws a one-line legend with the version text at the right edge, the trace names to its left
 * and, if room remains, a key hint at the far left. Painting also records where each item landed,
 * and the cursor, tooltip and click handlers test against those areas, so they answer for the last
 * painted layout. Clicking a name toggles that trace on the desk. A timer polls whether a newer
 * version exists and repaints when the answer changes.
 */
#include "vantrel/app/desk/LegendBar.h"

#include "measure/picture/Theme.h"
#include "meter/i18n/Phrasebook.h"
#include "vantrel/app/blocks/Stripe.h"

#include <algorithm>
#include <cmath>

namespace orvello::vantrel
{

namespace theme = meter::theme;

namespace
{
juce::Colour const kNewerDot{0xffff8a3d};

// These two get a thin line as their swatch; the other traces get a rounded square.
bool lineSwatch(Trace t)
{
    return t == Trace::shortTerm || t == Trace::momentary;
}

/** Whether the point lies in the area, left and top edges inside, right and bottom outside. */
bool inside(juce::Rectangle<float> const& area, juce::Point<float> p)
{
    return p.x >= area.getX() && p.y >= area.getY() && p.x < area.getRight() && p.y < area.getBottom();
}
} // namespace

LegendBar::LegendBar(Desk& d) : desk(d)
{
    // Registered from here until the destructor, so the desk has to outlive the bar.
    desk.listeners.add(this);
}

LegendBar::~LegendBar()
{
    desk.listeners.remove(this);
}

juce::Font LegendBar::font()
{
    return theme::font(13.0f, 0);
}

juce::String LegendBar::wordOf(Trace t)
{
    // The trace's numeric value is the index, so this order has to follow the enum.
    static char const* const keys[] = {"traceShortTerm", "traceMomentary", "traceGlue",
                                       "traceSaturation", "traceLimiter", "traceCutPeaks"};
    return i18n::Phrasebook::shared().text(keys[static_cast<int>(t)]);
}

void LegendBar::setVersion(juce::String text, std::function<bool()> predicate)
{
    version = std::move(text);
    newer = std::move(predicate);
    // Asked once right away so that the first paint already has the right dot; the timer then asks
    // again twice a second. An empty predicate counts as no newer version.
    newerKnown = newer ? newer() : false;
    startTimerHz(2);
    repaint();
}

void LegendBar::timerCallback()
{
    bool const now = newer ? newer() : false;
    // A change needs a full repaint because the dot widens the version area by 13 px and shifts
    // everything to its left.
    if (now == newerKnown)
        return;
    newerKnown = now;
    repaint();
}

void LegendBar::masterMoved(int)
{
    // Compares with the value the last paint used, so a moving master costs a repaint only when
    // the group of four traces appears or disappears.
    if (desk.grShown() != grShown)
        repaint();
}

juce::String LegendBar::getTooltip()
{
    if (!inside(versionArea, getMouseXYRelative().toFloat()))
        return {};
    return i18n::Phrasebook::shared().text(newerKnown ? "versionNewerTip" : "versionTip");
}

void LegendBar::mouseMove(juce::MouseEvent const& e)
{
    bool over = inside(versionArea, e.position);
    for (Item const& item : items)
        over = over || inside(item.area, e.position);
    setMouseCursor(over ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void LegendBar::mouseUp(juce::MouseEvent const& e)
{
    // Letting go after a drag does nothing.
    if (!e.mouseWasClicked())
        return;
    if (inside(versionArea, e.position) && onAbout)
        onAbout();
    // Hits are gathered before any toggle, so the loop that calls the desk doesn't walk the item
    // list, which painting clears and refills.
    std::vector<Trace> hit;
    for (Item const& item : items)
        if (inside(item.area, e.position))
            hit.push_back(item.trace);
    for (Trace const t : hit)
        desk.toggle(t);
}

void LegendBar::paint(juce::Graphics& g)
{
    auto const bounds = getLocalBounds().toFloat();
    float const x = bounds.getX();
    float const y = bounds.getY();
    float const w = bounds.getWidth();
    float const h = bounds.getHeight();
    juce::Font const f = font();
    g.setFont(f);

    items.clear();
    versionArea = {};
    keysShown = false;
    float const freeX = x + 16.0f;
    float freeW = std::max(w - 32.0f, 0.0f);
    auto right = [&] { return freeX + freeW; };
    // Takes an element and the gap beside it off the right end of the free strip, never below
    // zero; right() moves left accordingly, so each next element lands to the left of the last.
    auto lose = [&](float used, float gap) { freeW = std::max(freeW - used - gap, 0.0f); };
    auto widthOf = [&](juce::String const& s) { return theme::textBounds(f, s).getWidth(); };

    if (version.isNotEmpty())
    {
        // Text 40.2 px wide takes 41, or 54 with the dot, but never more than the strip has.
        float const v = std::min(std::ceil(widthOf(version)) + (newerKnown ? 13.0f : 0.0f), freeW);
        versionArea = {right() - v, y, v, h};
        if (newerKnown)
        {
            g.setColour(kNewerDot);
            g.fillEllipse(versionArea.getX() + 1.0f, y + h / 2.0f - 3.0f, 6.0f, 6.0f);
        }
        g.setColour(theme::kMuted);
        g.drawText(version, versionArea, juce::Justification::centredRight, false);
        lose(v, 18.0f);
    }

    grShown = desk.grShown();
    // Listed in order of placement from the right, which is also the order of priority when room
    // is short. Short-term therefore ends up leftmost and is the first to be dropped.
    std::vector<std::vector<Trace>> groups;
    if (grShown)
        groups.push_back({Trace::cutPeaks, Trace::limiter, Trace::saturation, Trace::glue});
    groups.push_back({Trace::momentary});
    groups.push_back({Trace::shortTerm});

    std::vector<std::vector<Trace>> taken;
    float needed = 0;
    for (auto const& group : groups)
    {
        // These sums have to match what the drawing below uses up: 46 is the group label's 30 plus
        // its gap of 16, and each trace takes its word, 26 for the swatch and inset, and a gap of
        // 14. A lone trace with a 50 px word needs 90.
        float need = group.size() > 1 ? 46.0f : 0.0f;
        for (Trace const t : group)
            need += widthOf(wordOf(t)) + 26.0f + 14.0f;
        // A group is shown whole or not at all, and the first that doesn't fit ends the search, so
        // a smaller one further on can't take its place.
        if (freeW < needed + need)
            break;
        needed += need;
        taken.push_back(group);
    }
    // The hint appears only when no group was dropped and at least 60 px are left over.
    bool const hint = taken.size() == groups.size() && freeW - needed >= 60.0f;

    Desk::View const view = desk.view();
    for (auto const& group : taken)
    {
        for (Trace const t : group)
        {
            juce::String const word = wordOf(t);
            float const ww = widthOf(word);
            float const e = std::min(freeW, ww + 26.0f);
            juce::Rectangle<float> const area{right() - e, y, e, h};
            items.push_back({t, area});
            bool const onView = view.shown[static_cast<size_t>(t)];
            g.setColour(stripe::colourOf(t).withMultipliedAlpha(onView ? 1.0f : 0.35f));
            if (lineSwatch(t))
                g.fillRect(area.getX(), y + h / 2.0f - 1.0f, 16.0f, 2.0f);
            else
                g.fillRoundedRectangle(area.getX() + 2.0f, y + h / 2.0f - 6.0f, 12.0f, 12.0f, 2.5f);
            g.setColour(onView ? theme::kText : theme::kMuted.withMultipliedAlpha(0.55f));
            g.drawText(word, juce::Rectangle<float>{area.getX() + 22.0f, y, std::max(e - 22.0f, 0.0f), h},
                       juce::Justification::centredLeft, false);
            // Strikes the word through while its trace is hidden; the item stays clickable so the
            // trace can be brought back.
            if (!onView)
                g.fillRect(area.getX() + 22.0f, y + h / 2.0f, ww, 1.0f);
            lose(e, 14.0f);
        }
        if (group.size() > 1)
        {
            // Placed after the group's traces, so the label stands to their left.
            float const room = std::min(freeW, 30.0f);
            g.setColour(theme::kMuted);
            g.drawText(i18n::Phrasebook::shared().text("grLegend"), juce::Rectangle<float>{right() - room, y, room, h},
                       juce::Justification::centredRight, false);
            lose(room, 16.0f);
        }
    }

    if (hint)
    {
        keysShown = true;
        auto& words = i18n::Phrasebook::shared();
        // Master 0 is the original and is named by a word; master 3 would read "#3".
        juce::String const active = desk.active == 0 ? words.text("original") : "#" + juce::String(desk.active);
        g.setColour(theme::kMuted);
        // By now the free width is what the items left over, and a hint too long for it ends in an
        // ellipsis.
        g.drawText(i18n::Phrasebook::fill(words.text("legendKeys"), {active}),
                   juce::Rectangle<float>{x + 16.0f, y, freeW, h}, juce::Justification::centredLeft, true);
    }
}

} // namespace orvello::vantrel
