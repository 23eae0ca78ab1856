/*
 * Turns wheel, pinch and drag input into changes of the desk's span, the visible part of the track
 * given as fractions of its length. Wheel and pinch keep no state: each event becomes one zoom or
 * pan call. A drag does keep state, so Pan::begin has to run before Pan::follow, which places the
 * span relative to what begin stored.
 */
#include "vantrel/app/desk/Gestures.h"

#include <algorithm>
#include <cmath>

namespace orvello::vantrel::gestures
{

namespace
{
constexpr double kWhole = 0.999999999; // a span at least this wide shows the whole track
constexpr float kDeadZone = 5.0f;      // pixels a drag may wander before it moves the span

/** The pointer's share of the area, 0..1; the middle for an area without width. */
double shareOf(juce::Rectangle<float> area, float x)
{
    // Written as a negation so that a NaN width also gives the middle.
    if (!(area.getWidth() > 0))
        return 0.5;
    double const p = (static_cast<double>(x) - area.getX()) / area.getWidth();
    return std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.5;
}

void zoomAt(Desk& desk, double factor, juce::MouseEvent const& e, juce::Rectangle<float> area)
{
    double const p = shareOf(area, e.position.x);
    // With a span of 0.2 to 0.6 and the pointer a quarter of the way in, this is 0.3.
    double const at = desk.spanFrom + p * (desk.spanTo - desk.spanFrom);
    desk.zoomAbout(factor, at, p);
}
} // namespace

bool wheel(Desk& desk, juce::MouseEvent const& e, juce::MouseWheelDetails const& w, juce::Rectangle<float> area)
{
    double const width = desk.spanTo - desk.spanFrom;
    if (e.mods.isCommandDown() || e.mods.isCtrlDown())
    {
        // Limits one event to a factor between exp(-1.5), about 0.22, and exp(1.5), about 4.5.
        double const dy = std::clamp(static_cast<double>(w.deltaY), -0.5, 0.5);
        zoomAt(desk, std::exp(3.0 * dy), e, area);
        return true;
    }
    double d = 0;
    if (std::abs(w.deltaX) > std::abs(w.deltaY))
        d = w.deltaX;
    else if (e.mods.isShiftDown())
        d = w.deltaY;
    if (d == 0 || !std::isfinite(d) || !(width < kWhole))
        return false;
    // Scaling by the width makes a delta move the same share of the view at every zoom: 0.2 over a
    // width of 0.4 pans by -0.04.
    desk.pan(-0.5 * d * width);
    return true;
}

void pinch(Desk& desk, juce::MouseEvent const& e, float scale, juce::Rectangle<float> area)
{
    // NaN needs its own test because std::max would return it from the first argument.
    double const s = std::isnan(scale) ? 0.05 : std::max(static_cast<double>(scale), 0.05);
    zoomAt(desk, s, e, area);
}

void Pan::begin(Desk const& desk, float x)
{
    startX = x;
    startFrom = desk.spanFrom;
    startTo = desk.spanTo;
    moved = false;
}

bool Pan::follow(Desk& desk, float x, float width)
{
    if (!(width > 0) || !(desk.spanTo - desk.spanFrom < kWhole))
        return moved;
    // The dead zone counts only until the first move; dragging back near the start still moves the
    // span.
    if (!moved && std::abs(x - startX) <= kDeadZone)
        return false;
    moved = true;
    // Measured from the stored start, so errors don't add up over a drag. From 0.2 to 0.6, 100 px
    // right on a 400 px axis gives -0.1, hence 0.1 to 0.5.
    double const f = (startTo - startFrom) * (-(static_cast<double>(x) - startX) / width);
    desk.setSpan(startFrom + f, startTo + f);
    return true;
}

} // namespace orvello::vantrel::gestures
