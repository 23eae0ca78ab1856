/*
 * Maps the desk's visible span to ticks, labels and markers, and turns mouse positions back into
 * times for seeking and for moving the cue. Drawing and mouse handling share body() and seconds(),
 * so a press lands on the time painted under it. A missing track or a length that is not finite
 * becomes 0 seconds, which leaves the ticks and the length label empty. Peaks for snapping are
 * gathered from the report on the first cue drag and dropped when the track changes. The format is
 * read again only when the file path changes.
 */
#include "vantrel/app/desk/TimeRuler.h"

#include "measure/NumberText.h"
#include "measure/picture/PlotScales.h"
#include "measure/picture/Theme.h"
#include "meter/i18n/Phrasebook.h"
#include "meter/view/Figures.h"
#include "vantrel/app/blocks/BlockView.h"
#include "vantrel/app/desk/DeskToolbar.h"
#include "vantrel/app/desk/Gestures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace orvello::vantrel
{

namespace theme = meter::theme;

namespace
{
/** Steps finer than a second, for views of a few seconds or less. */
constexpr double kFineSteps[] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5};
constexpr double kLeastTickPixels = 70.0;
// As wide as the least tick distance, so at the fine steps the boxes of neighbouring ticks do not
// overlap unless one is pushed in from an edge.
constexpr float kLabelBox = 70.0f;

/** The whole track is in view. */
bool wholeInView(Desk const& desk) { return desk.spanTo - desk.spanFrom >= 0.999999999; }

// Just enough decimals to tell neighbouring ticks apart: 0.5 s steps need one, 0.05 s two and
// 0.002 s three.
int labelDecimals(double step)
{
    if (step >= 1.0)
        return 0;
    if (step >= 0.1)
        return 1;
    return step >= 0.01 ? 2 : 3;
}

/** The length as a whole-second clock text. */
juce::String lengthText(double seconds) { return clockText(std::round(seconds)); }

juce::Rectangle<float> grown(juce::Rectangle<float> r)
{
    return {r.getX() - 4.0f, r.getY() - 4.0f, std::max(r.getWidth() + 8.0f, 0.0f),
            std::max(r.getHeight() + 8.0f, 0.0f)};
}
} // namespace

TimeRuler::TimeRuler(Desk& d, meter::TrackModel& t) : desk(d), track(t)
{
    desk.listeners.add(this);
    track.addListener(this);
}

// Both models outlive the ruler, so they would go on calling a destroyed listener if it stayed
// registered.
TimeRuler::~TimeRuler()
{
    track.removeListener(this);
    desk.listeners.remove(this);
}

LoudnessReport const* TimeRuler::report() const { return track.track() ? &track.track()->report : nullptr; }

double TimeRuler::seconds() const
{
    auto const* r = report();
    return r != nullptr && std::isfinite(r->seconds) ? r->seconds : 0.0;
}

void TimeRuler::trackChanged()
{
    // The peaks are times in the old report; snapped() refills the list when it finds it empty.
    snapPoints.clear();
    if (auto const& measured = track.track())
    {
        if (measured->file != fileFormPath)
        {
            fileFormPath = measured->file;
            juce::String const path = juce::String::fromUTF8(fileFormPath.c_str());
            // juce::File expects an absolute path, so any other text gives an empty form, which
            // the fallback below then fills.
            fileForm = juce::File::isAbsolutePath(path) ? files::formOf(juce::File(path)) : files::Form{};
        }
        // Takes rate and channels from the measurement when the file gave no usable rate. The 0
        // bits make both format texts leave out the depth.
        if (!(fileForm.sampleRate > 0.0))
            fileForm = files::Form{measured->report.sampleRate, measured->report.channels, 0, false};
    }
    repaint();
}

// Only x and width come from the block's body; the 1000 px height is a placeholder, and the result
// gets the ruler's own height.
juce::Rectangle<float> TimeRuler::body() const
{
    int const width = blockWidth ? blockWidth() : getWidth();
    auto const b = BlockView::bodyOf({0.0f, 0.0f, static_cast<float>(width), 1000.0f});
    return {b.getX(), 0.0f, b.getWidth(), static_cast<float>(std::max(getHeight(), 0))};
}

// Tries the fine steps in rising order and takes the first whose ticks are at least 70 px apart.
// With 3 s over 1200 px, 0.1 s gives 40 px and 0.2 s gives 80 px, so the step is 0.2 s. When none
// is wide enough, or nothing is visible, tickStep decides.
double TimeRuler::step() const
{
    double const visible = (desk.spanTo - desk.spanFrom) * seconds();
    double const pixels = body().getWidth();
    for (double const s : kFineSteps)
        if (visible > 0.0 && pixels * s / visible >= kLeastTickPixels)
            return s;
    return meter::tickStep(visible, pixels, kLeastTickPixels);
}

std::vector<double> TimeRuler::ticks() const
{
    std::vector<double> times;
    double const length = seconds();
    double const s = step();
    // The step must be above 0: with a zero or NaN step, t would be NaN, never pass s1, and the
    // loop below would not end.
    if (!(length > 0.0) || !(s > 0.0))
        return times;
    double const s0 = desk.spanFrom * length;
    double const s1 = desk.spanTo * length;
    // Index of the first multiple of the step in view: from 7.3 s with a step of 2 s, ceil(3.65) =
    // 4 gives 8 s. The small tolerance keeps a tick that lies on the left edge when the division
    // comes out slightly high.
    double const first = std::ceil(s0 / s - 1e-9);
    for (double i = 0;; ++i)
    {
        // Multiplied afresh for each tick, so rounding errors do not add up along the ruler.
        double const t = (first + i) * s;
        if (t > s1 + 1e-9)
            break;
        times.push_back(t);
    }
    return times;
}

std::vector<TimeRuler::Label> TimeRuler::labels() const
{
    std::vector<Label> out;
    auto const b = body();
    double const length = seconds();
    int const decimals = labelDecimals(step());
    auto const font = labelFont();
    float const right = std::max(static_cast<float>(getWidth()) - kLabelBox, 0.0f);
    for (double const t : ticks())
    {
        // The nudge is far below the finest step of 0.001 s; it lifts a tick that rounding left a
        // hair under its round value.
        juce::String const text = clockText(decimals, t + 1e-7);
        float const x = BlockView::xAt(t, b, desk, length);
        // Keeps the whole box inside the ruler, so a label near an edge moves off its tick: in a
        // 1000 px ruler a tick at 990 gets the box from 930 to 1000.
        float const boxX = std::clamp(x - kLabelBox / 2.0f, 0.0f, right);
        float const w = font.getStringWidthFloat(text);
        // The area is the text's own width, centred in the box; paint widens it to the box again.
        out.push_back({text, {boxX + (kLabelBox - w) / 2.0f, 0.0f, w, 15.0f}});
    }
    return out;
}

// The text must end at least 17.5 px before the body: with the body at x 100, up to 72.5 px of
// text fits. Callers test the returned text for emptiness.
TimeRuler::Label TimeRuler::overColumn(juce::String const& text, float y, float height) const
{
    float const w = labelFont().getStringWidthFloat(text);
    if (text.isEmpty() || 10.0f + w > body().getX() - 17.5f)
        return {};
    return {text, {10.0f, y, w, std::max(height, 0.0f)}};
}

TimeRuler::Label TimeRuler::form() const { return overColumn(shortForm(fileForm), 0.0f, 15.0f); }

TimeRuler::Label TimeRuler::length() const
{
    double const length = seconds();
    if (!(length > 0.0))
        return {};
    return overColumn(lengthText(length), 24.0f, static_cast<float>(getHeight()) - 24.0f);
}

// Keeps only the number before the first space of the kilohertz text, then adds the depth when it
// is known: "/24" for 24 bits, "/32f" for 32-bit float.
juce::String TimeRuler::shortForm(files::Form const& f)
{
    if (!(f.sampleRate > 0.0) || f.channels <= 0)
        return {};
    juce::String const khz = juce::String(kilohertz(f.sampleRate)).upToFirstOccurrenceOf(" ", false, false);
    juce::String text = khz;
    if (f.bits > 0)
        text << "/" << f.bits << (f.isFloat ? "f" : "");
    return text << " " << i18n::Phrasebook::shared().textWith("channelsShort", f.channels);
}

juce::String TimeRuler::longForm(files::Form const& f)
{
    if (!(f.sampleRate > 0.0) || f.channels <= 0)
        return {};
    auto const& words = i18n::Phrasebook::shared();
    juce::String text = juce::String(kilohertz(f.sampleRate)) + juce::String::fromUTF8(" · ");
    if (f.bits > 0)
        text << (f.isFloat ? words.text("floatDepth") : words.textWith("bitDepth", static_cast<int>(f.bits)))
             << juce::String::fromUTF8(" · ");
    if (f.channels == 2)
        return text + words.text("stereo");
    if (f.channels == 1)
        return text + words.text("mono");
    return text + words.textWith("channelCount", static_cast<int>(f.channels));
}

float TimeRuler::cueX() const
{
    // The far-off value fails paint's inBody test, so no marker is drawn for it.
    if (report() == nullptr)
        return -1000000.0f;
    return BlockView::xAt(desk.cue, body(), desk, seconds());
}

juce::Font TimeRuler::nowFont() { return theme::figureFont(12.5f, juce::Font::bold); }

juce::Font TimeRuler::labelFont() { return theme::font(12.0f, juce::Font::plain); }

// Collects local maxima above 45 % of the largest finite peak, at least a hundredth of the columns
// apart, such as 20 of 2000. They are taken from left to right, so a louder maximum too close
// after a kept one is passed over. The first and last columns lack a neighbour and are not
// considered.
void TimeRuler::fillSnapPoints(LoudnessReport const& r)
{
    auto const& columns = r.columns;
    std::size_t const n = columns.size();
    if (n <= 2)
        return;
    float largest = 1e-6f;
    for (auto const& c : columns)
        if (std::isfinite(c.peak))
            largest = std::max(largest, c.peak);
    float const threshold = 0.45f * largest;
    std::size_t const apart = n / 100;
    bool any = false;
    std::size_t previous = 0;
    for (std::size_t i = 1; i + 1 < n; ++i)
    {
        float const p = columns[i].peak;
        // With >= on the left and > on the right, a flat top counts once, at its last column: 0.5,
        // 0.8, 0.8, 0.4 gives the second 0.8.
        if (p > threshold && p >= columns[i - 1].peak && p > columns[i + 1].peak && (!any || i - previous >= apart))
        {
            snapPoints.push_back(static_cast<double>(i) * r.waveColumnSeconds);
            previous = i;
            any = true;
        }
    }
}

double TimeRuler::snapped(double x)
{
    auto const* r = report();
    if (r == nullptr)
        return x;
    if (snapPoints.empty())
        fillSnapPoints(*r);
    // With 60 s in view the reach is 0.9 s. It shrinks as the view zooms in, so its distance on
    // screen stays the same.
    double const reach = (desk.spanTo - desk.spanFrom) * 0.015 * seconds();
    double best = x;
    double bestDistance = reach;
    for (double const p : snapPoints)
    {
        double const d = std::abs(p - x);
        // Strictly less, so a peak exactly at the reach does not attract, and of two equally near
        // peaks the earlier wins.
        if (d < bestDistance)
        {
            best = p;
            bestDistance = d;
        }
    }
    return best;
}

juce::String TimeRuler::timeText() const
{
    double const length = seconds();
    double const visible = (desk.spanTo - desk.spanFrom) * length;
    // Decimals follow the zoom: two below 5 s in view, one from 5 s, none from 60 s. A whole track
    // in view gets none, however short it is.
    int decimals = 2;
    if (wholeInView(desk) || visible >= 60.0)
        decimals = 0;
    else if (visible >= 5.0)
        decimals = 1;
    return clockText(decimals, track.playhead()) + " / " + lengthText(length);
}

// Hovering either label, with 4 px of slack, gives the tip for both. The length part is left out
// when its label does not fit.
juce::String TimeRuler::tipAt(juce::Point<float> p) const
{
    auto const f = form();
    auto const l = length();
    bool const over = (f.text.isNotEmpty() && grown(f.area).contains(p)) ||
                      (l.text.isNotEmpty() && grown(l.area).contains(p));
    if (!over)
        return {};
    juce::String const formText = longForm(fileForm);
    juce::String const lengthTip =
        l.text.isNotEmpty() ? i18n::Phrasebook::shared().textWith("songLength", l.text) : juce::String{};
    if (formText.isNotEmpty() && lengthTip.isNotEmpty())
        return formText + juce::String::fromUTF8(" · ") + lengthTip;
    return formText + lengthTip;
}

juce::String TimeRuler::getTooltip() { return tipAt(getMouseXYRelative().toFloat()); }

double TimeRuler::timeAt(float x) const { return BlockView::secondsAt(x, body(), desk, seconds()); }

void TimeRuler::mouseDown(juce::MouseEvent const& e)
{
    bool const measured = report() != nullptr;
    // The cue can be grabbed within 9 px of its line, and only in the mode in which paint draws
    // it. Such a press does not seek; any other seeks at once.
    draggingCue = measured && desk.viewState.onSwitch == Desk::OnSwitch::cue && std::abs(e.position.x - cueX()) <= 9.0f;
    if (!draggingCue && measured && onSeek)
        onSeek(timeAt(e.position.x));
}

void TimeRuler::mouseDrag(juce::MouseEvent const& e)
{
    if (report() == nullptr)
        return;
    if (draggingCue)
        desk.setCue(snapped(timeAt(e.position.x)), true);
    else if (onSeek)
        onSeek(timeAt(e.position.x));
}

void TimeRuler::mouseUp(juce::MouseEvent const&)
{
    if (!draggingCue)
        return;
    // Cleared before setCue, so anything that call sets off already finds the drag ended.
    draggingCue = false;
    desk.setCue(desk.cue, false);
}

void TimeRuler::mouseWheelMove(juce::MouseEvent const& e, juce::MouseWheelDetails const& wheel)
{
    // An event the gesture does not use is dropped: the ruler does not scroll its parent.
    gestures::wheel(desk, e, wheel, body());
}

void TimeRuler::mouseMagnify(juce::MouseEvent const& e, float scale) { gestures::pinch(desk, e, scale, body()); }

// From top to bottom: tick labels to y 15, ticks from 16 to 22, the line at 22, and the time text
// from 24 down. The cue is drawn after the playhead and covers it where they meet.
void TimeRuler::paint(juce::Graphics& g)
{
    if (report() == nullptr)
        return;
    auto const b = body();
    double const length = seconds();
    float const h = static_cast<float>(getHeight());

    g.setColour(theme::kAccent.withAlpha(0.7f));
    g.fillRect(juce::Rectangle<float>{b.getX(), 22.0f, b.getWidth(), 1.0f});

    g.setColour(theme::kAccent.withAlpha(0.8f));
    for (double const t : ticks())
        g.fillRect(juce::Rectangle<float>{BlockView::xAt(t, b, desk, length), 16.0f, 1.0f, 6.0f});

    g.setFont(labelFont());
    g.setColour(theme::kAccent.brighter(0.4f));
    // Drawn in the full 70 px box around the same centre, so a text slightly wider than measured
    // is not cut.
    for (auto const& label : labels())
        g.drawText(label.text, label.area.withSizeKeepingCentre(kLabelBox, label.area.getHeight()),
                   juce::Justification::centred, false);

    g.setColour(theme::kAccent.brighter(0.4f).withAlpha(0.6f));
    // The local length hides the method of that name, hence this->.
    for (auto const& label : {form(), this->length()})
        if (label.text.isNotEmpty())
            g.drawText(label.text, label.area.withWidth(label.area.getWidth() + kLabelBox),
                       juce::Justification::centredLeft, false);

    juce::String const now = timeText();

    // One pixel of slack keeps a marker visible when it sits right on either end of the body.
    auto const inBody = [&](float x) { return x >= b.getX() - 1.0f && x <= b.getRight() + 1.0f; };
    float const playhead = BlockView::xAt(track.playhead(), b, desk, length);
    if (inBody(playhead))
    {
        juce::Path triangle;
        triangle.addTriangle(playhead - 6.0f, 21.0f, playhead + 6.0f, 21.0f, playhead, 30.0f);
        g.setColour(theme::kAccent);
        g.fillPath(triangle);
    }

    float const cue = cueX();
    if (desk.viewState.onSwitch == Desk::OnSwitch::cue && inBody(cue))
    {
        g.setColour(juce::Colour(0xd9f0aa32));
        g.fillRect(juce::Rectangle<float>{cue - 0.75f, 2.0f, 1.5f, std::max(h - 2.0f, 0.0f)});
        juce::Path flag;
        flag.addTriangle(cue, 2.0f, cue + 11.0f, 7.5f, cue, 13.0f);
        g.fillPath(flag);
    }

    g.setColour(theme::kText);
    theme::drawFigures(g, nowFont(), now, {b.getX() + 12.0f, 24.0f, 140.0f, std::max(h - 24.0f, 0.0f)},
                       juce::Justification::centredLeft);
}

} // namespace orvello::vantrel
