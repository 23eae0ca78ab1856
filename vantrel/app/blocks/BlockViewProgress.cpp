// The block's overlay strip, its progress display with the gliding bar and the sweep, the timer
// that animates them, and the after-work strip of a master still being graded.

#include "vantrel/app/blocks/BlockView.h"

#include "measure/picture/Theme.h"
#include "meter/i18n/Phrasebook.h"
#include "meter/view/Figures.h"
#include "meter/view/Pill.h"
#include "vantrel/app/blocks/BodySplit.h"
#include "vantrel/app/blocks/DamageBar.h"
#include "vantrel/app/panels/TargetLook.h"

#include <algorithm>
#include <cmath>

namespace orvello::vantrel
{

namespace theme = meter::theme;

namespace
{
juce::String phrase(std::string_view key) { return i18n::Phrasebook::shared().text(key); }

// A middle dot between two spaces, given as UTF-8 bytes and built once on first use. It joins the
// parts of every progress line here.
juce::String const& dot()
{
    static juce::String const d = juce::String::fromUTF8(" \xc2\xb7 ");
    return d;
}

float widthOf(juce::Font const& font, juce::String const& text) { return theme::textBounds(font, text).getWidth(); }

/** A 1-px circle outline on a button's rectangle. */
void ring(juce::Graphics& g, juce::Rectangle<float> r)
{
    g.setColour(theme::kEdge.brighter(0.3f));
    g.drawEllipse(r.getX() + 0.5f, r.getY() + 0.5f, r.getWidth() - 1.0f, r.getHeight() - 1.0f, 1.0f);
}

juce::Rectangle<float> centred(juce::Rectangle<float> r, float w, float h)
{
    return juce::Rectangle<float>(w, h).withCentre(r.getCentre());
}
} // namespace

// Words

juce::String BlockView::stageWords(Stage stage)
{
    switch (stage)
    {
    case Stage::measuringSource: return phrase("stageMeasuringSource");
    case Stage::settingLoudness: return phrase("stageSettingLoudness");
    case Stage::rendering: return phrase("stageRendering");
    case Stage::delivering: return phrase("stageDelivering");
    case Stage::measuringImpact: return phrase("stageMeasuringImpact");
    case Stage::gradingDamage: return phrase("stageGradingDamage");
    case Stage::writingFile: return phrase("writingFile");
    // Stages without words, Stage::pass among them, give an empty string; callers test for that to
    // choose other words or leave the part out.
    default: return {};
    }
}

// True while there is no progress worth a fill: the block then shows the sweep and plain words
// without a percentage, except for a master held for a verdict.
bool BlockView::starting(Master const& m)
{
    if (m.state == MasterState::waiting)
        return true;
    if (m.state != MasterState::running)
        return false;
    auto const& p = m.progress;
    // Without a pass count the bar decides, and the negated test also takes a NaN bar as starting.
    // With a count only the pass matters: pass 0 of 3 is still starting, even at a bar of 0.1.
    return p.passes < 1 ? !(p.bar > 0.0) : p.pass == 0;
}

double BlockView::progressOf(Master const& m)
{
    switch (m.state)
    {
    case code(MasterState::done): return m.measured ? 1.0 : 0.96;
    case code(MasterState::mastered): return 0.96;
    default: {
        double const bar = m.progress.bar;
        if (!std::isfinite(bar) || bar < 0.0)
            return 0.0;
        return std::min(bar, 1.0) * 0.96;
    }
    }
}

bool BlockView::sourceMeasured() const
{
    auto const& measurement = runner.sourceMeasurement();
    return measurement != nullptr && measurement->done();
}

juce::String BlockView::progressWords(Master const& m, double value, bool sourceMeasured)
{
    // The two held cases must come before the plain wait below, which would otherwise answer for
    // them too.
    if (m.state == MasterState::waiting && m.held == MasterHold::forAnswer)
        return phrase("waitingForAnswer");
    if (m.state == MasterState::waiting && m.held == MasterHold::forVerdict)
    {
        // This percentage is the raw bar of the check, not the value passed in, which is scaled to
        // 0.96: a bar of 0.5 reads as 50 percent, not 48.
        double const bar = std::isfinite(m.progress.bar) ? std::clamp(m.progress.bar, 0.0, 1.0) : 0.0;
        return phrase("checkingClips") + dot()
               + i18n::Phrasebook::fill(phrase("percentDone"), {juce::String(std::lround(bar * 100.0))});
    }
    if (m.state == MasterState::waiting)
        return phrase("waitingForCore");
    auto const& p = m.progress;
    // A job reports its session's own first steps as measuring the source too: with the shared
    // measurement done, they are its start.
    auto const stage = sourceMeasured && p.stage == Stage::measuringSource ? juce::String() : stageWords(p.stage);
    if (starting(m))
        return stage.isNotEmpty() ? stage : phrase("starting");
    juce::String line;
    if (m.state == MasterState::mastered)
        line = phrase("writingFile");
    else if (p.passes < 1)
        line = stage.isNotEmpty() ? stage : phrase("stageRendering");
    else
    {
        // The total is raised to the current pass when a job runs longer than announced: pass 4
        // with 3 announced is filled in as 4 and 4.
        line = i18n::Phrasebook::fill(phrase("passOf"), {juce::String(p.pass), juce::String(std::max(p.pass, p.passes))});
        if (stage.isNotEmpty() && p.stage != Stage::pass)
            line = stage + dot() + line;
    }
    // A NaN must not reach lround, whose result for it is unspecified.
    double const v = std::isfinite(value) ? value : 0.0;
    return line + dot() + i18n::Phrasebook::fill(phrase("percentDone"), {juce::String(std::lround(v * 100.0))});
}

// The number of the gentler try and the stage are each optional. Both present are joined by the
// dot, one alone stands by itself, and neither gives an empty string, on which paintRunning draws
// nothing.
juce::String BlockView::afterWords(Master const& m)
{
    if (!m.afterProgress)
        return {};
    auto const& p = *m.afterProgress;
    juce::String words;
    if (p.tryNumber > 0)
        words = i18n::Phrasebook::fill(phrase("stageGentler"), {juce::String(p.tryNumber)});
    auto const stage = stageWords(p.stage);
    if (words.isNotEmpty() && stage.isNotEmpty())
        return words + dot() + stage;
    return words.isNotEmpty() ? words : stage;
}

juce::String BlockView::swapWords(Master const& m)
{
    if (!m.swap)
        return {};
    auto const& s = *m.swap;
    juce::String const dash = juce::String::fromUTF8("\xe2\x80\x94");
    auto after = DamageBar::number(m.damage, m.damageScore);
    // Nothing is known of the replaced master here, so only the present damage can be named, or a
    // dash when it has no number.
    if (!s.replacedKnown)
        return i18n::Phrasebook::fill(phrase("gentlerKeptNow"), {after.isEmpty() ? dash : after});
    auto const delta = std::isfinite(s.lufsDelta) ? s.lufsDelta : 0.0;
    // The sign is set apart from the magnitude so that a tiny loss does not read as minus zero:
    // −0.04 gives "0.0", while −1.23 gives the minus sign and "1.2". A gain carries no plus.
    auto const lu = (delta < -0.05 ? minusSign() : juce::String()) + juce::String(std::abs(delta), 1);
    auto before = DamageBar::number(s.previousDamage, s.previousScore);
    return i18n::Phrasebook::fill(phrase("gentlerKept"),
                                  {lu, before.isEmpty() ? dash : before, after.isEmpty() ? dash : after});
}

// One sweep takes 1400 ms, slow at both ends and fast in the middle. The path is 140 px longer
// than the body, the length of the marker's tail, so the tail has left on the right before the
// next sweep enters. In a body 400 px wide, 350 ms gives 84.4 px from the left edge and 700 ms
// gives 270; 2100 ms gives 270 again.
float BlockView::sweepX(double ms, juce::Rectangle<float> body)
{
    double const t = std::fmod(std::max(std::isfinite(ms) ? ms : 0.0, 0.0), 1400.0) / 1400.0;
    double const c = (3.0 - 2.0 * t) * t * t;
    return body.getX() + static_cast<float>((body.getWidth() + 140.0) * c);
}

juce::Font BlockView::progressFont() { return theme::figureFont(15.0f, 0); }

// Overlay

void BlockView::paintOverlay(juce::Graphics& g, juce::Rectangle<float> strip)
{
    float const y = strip.getY();
    // The running right end of what has been placed: badge, notes mark and swap words each start
    // from it, so an absent one leaves no gap.
    float x = strip.getX();
    auto const* m = master();
    auto const group = controlsPill();

    if (m != nullptr)
    {
        auto const font = theme::font(19.0f, 1);
        juce::String const badge = "#" + juce::String(number);
        juce::Rectangle<float> const box{x + 4.0f, y + 1.0f, widthOf(font, badge) + 16.0f, 26.0f};
        g.setColour(theme::kOverlay);
        g.fillRoundedRectangle(box, 7.0f);
        g.setColour(targetInk(m->targetKey));
        g.setFont(font);
        g.drawText(badge, box, juce::Justification::centred, false);
        x = box.getRight();
    }

    if (desk.notes.any(number))
    {
        notesMark = {x + 4.0f, y + 2.0f, 24.0f, 24.0f};
        g.setColour(theme::kOverlay);
        g.fillEllipse(notesMark);
        ring(g, notesMark);
        meter::Pill::drawGlyph(g, meter::Pill::notesFilled, centred(notesMark, 13.0f, 13.0f), theme::kText);
        x = notesMark.getRight();
    }

    if (m != nullptr && Desk::done(*m) && m->swap)
    {
        auto const text = swapWords(*m);
        auto const font = theme::font(13.0f, 0);
        float const px = x + 6.0f;
        // The pill ends at least 8 px before the control group. Starting at 100 with the group at
        // 300 it gets at most 192 px, and longer words are cut with an ellipsis. At 48 px or less
        // it is not drawn.
        float const w = std::min(widthOf(font, text) + 18.0f, group.getX() - 8.0f - px);
        if (w > 48.0f)
        {
            swapPill = {px, y + 3.0f, w, 22.0f};
            g.setColour(theme::kOverlay);
            g.fillRoundedRectangle(swapPill, 11.0f);
            g.setColour(theme::kMuted);
            g.setFont(font);
            g.drawText(text, juce::Rectangle<float>{px + 9.0f, y + 3.0f, std::max(w - 18.0f, 0.0f), 22.0f},
                       juce::Justification::centredLeft, true);
        }
    }

    if (!group.isEmpty())
    {
        g.setColour(theme::kOverlay);
        g.fillRoundedRectangle(group, group.getHeight() / 2.0f);
    }
    if (!menuButton.isEmpty())
    {
        ring(g, menuButton);
        meter::Pill::drawGlyph(g, meter::Pill::more, centred(menuButton, 12.0f, 12.0f), theme::kText);
    }
    if (!downloadButton.isEmpty())
        meter::Pill::drawGlyph(g, meter::Pill::download, centred(downloadButton, 14.0f, 14.0f), theme::kMuted);
    if (!waveButton.isEmpty())
        meter::Pill::drawGlyph(g, waveOn() ? meter::Pill::wave : meter::Pill::waveHidden, centred(waveButton, 16.0f, 12.0f),
                               theme::kMuted);
}

// Progress

double BlockView::valueOf(Master const& m) const
{
    // The glide counts only for the job it was started for. After a job change the plain progress
    // is shown until follow() starts the glide anew.
    if (glide.started && glide.job == m.job)
        return glide.shown;
    return progressOf(m);
}

// The sweep shows that work goes on while the fill has nothing new to tell.
bool BlockView::sweeping() const
{
    auto const* m = master();
    if (m == nullptr)
        return false;
    // This wait ends with an answer rather than with work, so nothing moves; the other waits do
    // sweep.
    if (m->state == MasterState::waiting && m->held == MasterHold::forAnswer)
        return false;
    if (m->state == MasterState::waiting || starting(*m))
        return true;
    // Once a fill is visible, the sweep returns only after 3 seconds without a report: with the
    // last one at 10 s it starts at 13 s.
    return (m->state == MasterState::running || m->state == MasterState::mastered) && glide.started
           && glide.shown < 1.0 && clockSeconds() - glide.reportedAt >= 3.0;
}

void BlockView::paintProgress(juce::Graphics& g, juce::Rectangle<float> body, Master const& m)
{
    auto const ink = targetInk(m.targetKey);
    double const v = valueOf(m);
    lastPixels = static_cast<int>(std::lround(body.getWidth() * v));
    lastPercent = static_cast<int>(std::lround(100.0 * v));

    // The sweep runs past the body's right edge, and a walk outside the visible span lands beyond
    // either edge; the clip keeps both inside. It is lifted when this object goes out of scope.
    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(body.toNearestInt());
    float const x = body.getX();
    float const y = body.getY();
    float const w = body.getWidth();
    float const h = body.getHeight();

    auto marker = [&](float at, bool withBar) {
        // The tail is at most 140 px and never begins left of the body. At the left edge it has no
        // length, and the gradient is skipped since its two ends would coincide.
        float const e = std::min(at - x, 140.0f);
        if (e > 0.0f)
        {
            g.setGradientFill(juce::ColourGradient(ink.withAlpha(0.0f), at - e, y, ink.withAlpha(0.3f), at, y, false));
            g.fillRect(juce::Rectangle<float>{at - e, y, e, h - 4.0f});
        }
        g.setColour(ink);
        g.fillRect(juce::Rectangle<float>{at - 1.0f, y, 2.0f, h - 4.0f});
        if (withBar && e > 0.0f)
        {
            g.setColour(ink.withAlpha(0.85f));
            g.fillRect(juce::Rectangle<float>{at - e, y + h - 4.0f, e, 4.0f});
        }
    };

    // The fill spans the body as a plain share of the work and ignores the zoom, unlike the walk
    // marker below.
    if (!starting(m))
    {
        float const fill = std::max(w * static_cast<float>(v), 0.0f);
        g.setColour(ink.withAlpha(0.08f));
        g.fillRect(juce::Rectangle<float>{x, y, fill, h});
        g.setColour(ink.withAlpha(0.85f));
        g.fillRect(juce::Rectangle<float>{x, y + h - 4.0f, fill, 4.0f});
        double const span = desk.spanTo - desk.spanFrom;
        // The walk is a share of the whole track, placed on the visible span: 0.5 on a span of
        // 0.25 to 0.75 lands in the middle of the body. repaintProgress repeats this test and
        // formula, and the two must agree or old markers stay on screen.
        if (m.state == MasterState::running && m.progress.walk > 0.0 && trackSeconds() > 0.0 && span > 0.0)
            marker(x + w * static_cast<float>((m.progress.walk - desk.spanFrom) / span), false);
    }
    if (sweeping())
        marker(sweepX(clockSeconds() * 1000.0, body), true);

    g.setColour(theme::kText);
    g.setFont(progressFont());
    // Drawn last, over fill and markers. repaintProgress builds its words from the same arguments
    // to find out whether they changed.
    lastWords = progressWords(m, v, sourceMeasured());
    g.drawText(lastWords, juce::Rectangle<float>{x, y, w, std::max(h - 6.0f, 0.0f)},
               juce::Justification::centred, true);
}

// Glide and timer

double BlockView::clockSeconds() const
{
    // The glide's report times and the sweep are both measured on this clock, in seconds; a time
    // from another clock must not be mixed in.
    if (clock)
        return clock();
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

void BlockView::follow(double now)
{
    auto const* m = master();
    if (m == nullptr)
        return;
    // A new job starts the glide afresh before its first report, so the bar does not carry on from
    // the previous job's value.
    if (!glide.started || glide.job != m->job)
        glide.start(m->job, trackSeconds(), now);
    glide.report(progressOf(*m), now);
}

void BlockView::tickWhileWorking()
{
    auto const* m = master();
    if (m != nullptr && working(*m))
    {
        // Starting a running timer resets its countdown, so reports arriving faster than 30 a
        // second could keep putting the tick off.
        if (!isTimerRunning())
            startTimerHz(30);
    }
    else
    {
        stopTimer();
    }
}

// progressMoved() compares this with the last one and repaints the whole block on any difference.
// The moving progress values are left out, as they would force that repaint on every report; a
// newly shown fact of the master must be added here.
BlockView::Look BlockView::lookOf(Master const& m)
{
    Look look;
    look.state = m.state;
    look.job = m.job;
    look.facts = m.facts.has_value();
    look.measured = m.measured.has_value();
    look.settled = m.settled;
    look.damage = static_cast<int>(m.damage);
    look.odg = m.damageScore ? m.damageScore->odg : 1.0;
    look.swap = m.swap.has_value();
    look.refused = m.clippedRefused;
    look.failure = m.failure;
    look.file = m.file.getFullPathName();
    look.after = m.afterProgress.has_value();
    look.held = m.held;
    return look;
}

juce::Rectangle<float> BlockView::runningArea(juce::Rectangle<float> wave)
{
    // The after-work track at the wave's foot, its label above it and the label's outline.
    float const d = std::clamp(0.03f * wave.getHeight(), 2.0f, 4.0f);
    // The depth and the 2 px foot are those of paintRunning, and 16 px cover its label, 14 px
    // above the track, with the 1 px outline. A wave 100 px high has a 3 px track, so the area
    // starts 21 px above the foot. The two methods must change together.
    float const top = std::max(wave.getY(), wave.getBottom() - 2.0f - d - 16.0f);
    return {wave.getX(), top, wave.getWidth(), wave.getBottom() - top};
}

void BlockView::progressMoved()
{
    auto const* m = master();
    if (m == nullptr)
    {
        // Forgetting the look makes the next master seen here count as changed, which brings a
        // full repaint.
        shownLook.reset();
        repaint();
        tickWhileWorking();
        return;
    }
    // The glide has to take the report first, because valueOf() reads it for the areas worked out
    // below.
    follow(clockSeconds());
    auto const look = lookOf(*m);
    bool const same = shownLook && *shownLook == look;
    shownLook = look;
    auto const body = bodyOf(getLocalBounds().toFloat());
    if (!same)
    {
        repaint();
        // The whole block is already due for painting; this call brings the remembered fill, words
        // and markers up to date, so that the next tick compares with what is then on screen.
        if (working(*m) && m->state != MasterState::failed)
            repaintProgress(body, *m, true);
    }
    else if (working(*m) && m->state != MasterState::failed)
        repaintProgress(body, *m, true);
    else if (Desk::done(*m))
        // Only the after-work strip moves on a made master: its wave and lines stay as they are.
        repaint(runningArea(BodySplit::of(body, desk.cutsOf(number)).wave).getSmallestIntegerContainer());
    tickWhileWorking();
}

// Compares what would be painted now with what was last asked for, and marks only the differences.
// Each part remembers its last place in a shown… member, since the old place must be painted again
// to clear it.
void BlockView::repaintProgress(juce::Rectangle<float> body, Master const& m, bool reported)
{
    auto const whole = body.getSmallestIntegerContainer();
    double const v = valueOf(m);
    float const x = body.getX();
    float const w = body.getWidth();
    juce::RectangleList<int> dirty;
    auto band = [&](float from, float to) {
        dirty.add(juce::Rectangle<float>{from, body.getY(), std::max(to - from, 0.0f), body.getHeight()}
                      .getSmallestIntegerContainer()
                      .getIntersection(whole));
    };
    auto markerBand = [&](float at) { band(at - 142.0f, at + 2.0f); };

    bool const start = starting(m);
    // No fill is painted while starting, and −1 stands for that. It differs from a fill of 0 px,
    // so leaving the start marks a change.
    int const pixels = start ? -1 : static_cast<int>(std::lround(w * v));
    if (pixels != shownPixels)
    {
        // Only the strip between the old and the new edge is marked: from 100 to 104 px that is 98
        // to 106. The lower end is held at 0 because either side may be −1.
        int const lo = std::max(std::min(pixels, shownPixels), 0);
        int const hi = std::max(pixels, shownPixels);
        band(x + static_cast<float>(lo) - 2.0f, x + static_cast<float>(hi) + 2.0f);
        shownPixels = pixels;
    }
    auto const words = progressWords(m, v, sourceMeasured());
    if (words != shownWords)
    {
        // The words are centred in the body, one line of the progress font.
        float const mid = body.getY() + std::max(body.getHeight() - 6.0f, 0.0f) / 2.0f;
        dirty.add(juce::Rectangle<float>{x, mid - 12.0f, w, 24.0f}.getSmallestIntegerContainer().getIntersection(whole));
        shownWords = words;
    }
    std::optional<float> sweep;
    if (sweeping())
        sweep = sweepX(clockSeconds() * 1000.0, body);
    if (sweep != shownSweep)
    {
        if (shownSweep)
            markerBand(*shownSweep);
        if (sweep)
            markerBand(*sweep);
        shownSweep = sweep;
    }
    std::optional<float> walk;
    double const span = desk.spanTo - desk.spanFrom;
    if (!start && m.state == MasterState::running && m.progress.walk > 0.0 && trackSeconds() > 0.0 && span > 0.0)
        walk = x + w * static_cast<float>((m.progress.walk - desk.spanFrom) / span);
    if (walk != shownWalk)
    {
        if (shownWalk)
            markerBand(*shownWalk);
        if (walk)
            markerBand(*walk);
        shownWalk = walk;
    }
    if (reported && dirty.isEmpty())
        return;
    // The pieces are repainted one by one, so a sweep far from the words does not draw in the
    // space between them.
    for (auto const& r : dirty)
        repaint(r);
}

void BlockView::timerCallback()
{
    auto const* m = master();
    // The timer also ends itself here, in case the master finished or went away without a call to
    // progressMoved().
    if (m == nullptr || !working(*m))
    {
        stopTimer();
        return;
    }
    double const now = clockSeconds();
    // The report goes in before the tick, so a job that has just changed starts its glide before
    // being moved on.
    follow(now);
    glide.tick(now, false);
    // The glide has already moved on by now: a hidden block skips only the painting and shows the
    // current value once it is visible again.
    if (!isShowing() || Desk::done(*m) || m->state == MasterState::failed)
        return;
    repaintProgress(bodyOf(getLocalBounds().toFloat()), *m, false);
}

// After-work strip

void BlockView::paintRunning(juce::Graphics& g, juce::Rectangle<float> wave, Master const& m)
{
    auto const words = afterWords(m);
    float const d = std::clamp(0.03f * wave.getHeight(), 2.0f, 4.0f);
    // Empty words also cover a master without afterProgress, so the dereference below relies on
    // this return. The height test leaves out waves under 8 px, where the track is 2 px deep.
    if (words.isEmpty() || wave.getHeight() < 4.0f * d)
        return;
    auto const& p = *m.afterProgress;
    juce::Rectangle<float> const track{wave.getX() + 3.0f, wave.getY() + wave.getHeight() - 2.0f - d,
                                       wave.getWidth() - 6.0f, d};
    g.setColour(theme::kEdge.brighter(0.2f).withAlpha(0.85f));
    g.fillRoundedRectangle(track, d / 2.0f);

    juce::Rectangle<float> fill;
    float alpha = 0.7f;
    if (p.stage == Stage::measuringImpact || p.stage == Stage::gradingDamage)
    {
        double const span = desk.spanTo - desk.spanFrom;
        // Maps a share of the track onto the visible span, held within the strip. With a span of
        // 0.25 to 0.75, the start is held at the left end and a walk of 0.5 reaches the middle. An
        // empty span gives no fill.
        auto xOf = [&](double share) {
            double const f = span > 0.0 ? (share - desk.spanFrom) / span : 0.0;
            return std::clamp(track.getX() + track.getWidth() * static_cast<float>(f), track.getX(), track.getRight());
        };
        float const from = xOf(0.0);
        float const to = xOf(std::isfinite(p.walk) ? p.walk : 0.0);
        fill = {from, track.getY(), std::max(to - from, 0.0f), d};
        // Steps before the last are painted faint: step 1 of 2 at 0.3, step 2 at 0.7, as is a
        // stage with a single step.
        alpha = p.steps > 1 && p.step < p.steps ? 0.3f : 0.7f;
    }
    else
    {
        // The other stages have no place on the time axis, so their bar is a plain share of the
        // strip's width, whatever the zoom.
        double const bar = std::isfinite(p.bar) ? std::clamp(p.bar, 0.0, 1.0) : 0.0;
        fill = {track.getX(), track.getY(), (wave.getWidth() - 6.0f) * static_cast<float>(bar), d};
    }
    if (!fill.isEmpty())
    {
        g.setColour(targetInk(m.targetKey).withAlpha(alpha));
        g.fillRoundedRectangle(fill, d / 2.0f);
    }

    auto const font = theme::font(11.5f, 0);
    float const top = track.getY() - 14.0f;
    float const w = std::min(widthOf(font, words) + 2.0f, track.getWidth() - 8.0f);
    // The label needs 28 px of wave above it and more than 40 px of width; otherwise the track
    // stands without words. With a 2 px track, a wave 46 px high is the lowest that has room.
    if (top < wave.getY() + 28.0f || w <= 40.0f)
        return;
    juce::Rectangle<float> const label{track.getX() + 6.0f, top, w, 13.0f};
    g.setFont(font);
    g.setColour(theme::kLane.withAlpha(0.9f));
    // Four copies, each shifted by one pixel, form a dark outline that keeps the words readable
    // over the wave; the muted text goes on top.
    for (auto const shift : {juce::Point<float>{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
        g.drawText(words, label + shift, juce::Justification::centredLeft, true);
    g.setColour(theme::kMuted);
    g.drawText(words, label, juce::Justification::centredLeft, true);
}

} // namespace orvello::vantrel
