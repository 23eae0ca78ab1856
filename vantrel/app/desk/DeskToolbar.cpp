/*
 * Shows the desk's state in a strip of pills and turns clicks into hooks or direct changes to the
 * desk. refresh() reads the desk and the track anew, sets texts, glyphs and enabled states, and
 * ends in resized(), because a new text can change a pill's width. resized() places a left and a
 * right half, either in rows with the file line or in a single row whose spacing shrinks to fit.
 * The width sums in leftWidth(), rightWidth(), linesAt() and fitting() repeat the steps of
 * placeLeft() and placeRight(), so a change to one must be made in the others.
 */
#include "vantrel/app/desk/DeskToolbar.h"

#include "measure/picture/Theme.h"
#include "meter/i18n/Phrasebook.h"
#include "meter/view/Popups.h"
#include "meter/view/Sharing.h"
#include "targets/TargetMenu.h"
#include "vantrel/app/blocks/BlockColumn.h"
#include "vantrel/app/desk/HeardGain.h"
#include "vantrel/app/runner/MasterRunner.h"
#include "vantrel/app/MenuIcon.h"
#include "vantrel/app/panels/TargetLook.h"

#include <algorithm>
#include <cmath>

namespace orvello::vantrel
{

namespace theme = meter::theme;
using meter::Pill;

namespace
{
constexpr int kRow = 48;
constexpr int kPill = 30;
constexpr int kMasterHeight = 34;
constexpr int kHeightsWidth = 62;
constexpr int kFullScreenRoom = 34;
juce::String const kSpanSeparator = juce::String::fromUTF8(" \xe2\x80\x93 ");

/** Rounded to the nearest whole number, halves away from zero. */
double roundedHalfAway(double v)
{
    return std::round(v);
}

juce::String twoDigits(long long v)
{
    return juce::String(v).paddedLeft('0', 2);
}

// A master in state mastered still counts as in work; listenTip() waits for done before it uses a
// master's numbers.
bool inWork(Master const& m)
{
    return m.state == MasterState::waiting || m.state == MasterState::running || m.state == MasterState::mastered;
}
} // namespace

// Whole seconds, rounded down, as m:ss below one hour and h:mm:ss from there: 3725 gives 62
// minutes and 5 seconds, shown as 1:02:05. Negative values show 0:00.
juce::String clockText(double seconds)
{
    // The small addition lifts values that fall just short through floating-point error:
    // 59.9999999 shows 1:00, not 0:59.
    double const floored = std::floor(seconds + 0.000001);
    // Casting an infinite, NaN or huge double to an integer is undefined, so non-finite values
    // become 0 and the rest are clamped first.
    long long const a = std::isfinite(floored) ? static_cast<long long>(std::clamp(floored, -1.0e15, 1.0e15)) : 0;
    long long const s = std::max(a, 0LL);
    long long const m = s / 60;
    long long const ss = s - 60 * m;
    if (a < 3600)
        return juce::String(m) + ":" + twoDigits(ss);
    return juce::String(s / 3600) + ":" + twoDigits(m % 60) + ":" + twoDigits(ss);
}

// Cuts off after the given decimals and does not round: 65.256 with one decimal becomes 65.2 and
// shows 1:05.2. Minutes run on past an hour here, so 3725 shows 62:05.0. The padding of decimals +
// 3 covers two second digits, the point and the decimals.
juce::String clockText(int decimals, double seconds)
{
    if (decimals <= 0)
        return clockText(seconds);
    double const scale = std::pow(10.0, decimals);
    double const c = std::floor(std::max(std::isfinite(seconds) ? seconds : 0.0, 0.0) * scale + 0.000001) / scale;
    double const m = std::floor(c / 60.0);
    return juce::String(static_cast<long long>(m)) + ":" +
           juce::String(c - 60.0 * m, decimals).paddedLeft('0', decimals + 3);
}

// Gives a text to reserve width with, so the pill keeps its size while the numbers run. Each digit
// becomes an 8: a length of 185.4 s without decimals gives 3:05 and so 8:88 on both sides of the
// separator. The larger of the rounded and the exact length is used because refreshSpan() may show
// the rounded one.
juce::String widestSpan(double length, juce::String const& separator, int decimals)
{
    double const x = std::max(roundedHalfAway(length), length);
    juce::String t = clockText(decimals, x);
    for (juce::juce_wchar digit = '0'; digit <= '9'; ++digit)
        t = t.replaceCharacter(digit, '8');
    return t + separator + t;
}

DeskToolbar::DeskToolbar(Desk& d, meter::TrackModel& t, juce::LookAndFeel* lf)
    : desk(d), track(t), look(lf), heights(d), fileLine(t)
{
    for (Pill* pill : {&listenPill, &playPill, &blocksPill, &notesPill, &measurementsPill, &setupPill})
        pill->setFlat(true);
    listenPill.setCaret(true);
    blocksPill.setCaret(true);
    blocksPill.setGlyphFirst(true);
    fileLine.setShowsForm(false);

    words.tip(blocksPill, "mastersShownTip");
    words.tip(measurementsPill, "measurementsTip");
    words.tip(setupPill, "setupTip");
    words.tip(notesPill, "projectNotes");
    words.tip(enterFullScreen, "fullScreenTip");
    words.tip(leaveFullScreen, "fullScreenTip");

    // The hooks are looked up at the click, not now, so the owner can set them after construction;
    // an empty one does nothing.
    auto call = [](std::function<void()> const& hook) {
        if (hook)
            hook();
    };
    playPill.onClick = [this, call] { call(onPlay); };
    zoomPill.onZoomOut = [this] {
        if (onZoom)
            onZoom(0.5);
    };
    zoomPill.onZoomIn = [this] {
        if (onZoom)
            onZoom(2.0);
    };
    // Sends 0 in place of a factor, so the receiver of onZoom must handle 0 apart from real
    // factors.
    zoomPill.onWhole = [this] {
        if (onZoom)
            onZoom(0.0);
    };
    listenPill.onClick = [this] {
        juce::PopupMenu menu = listenMenu();
        popups::show(menu,
                     juce::PopupMenu::Options().withTargetComponent(&listenPill).withMinimumWidth(listenPill.getWidth()),
                     nullptr);
    };
    blocksPill.onClick = [this, call] { call(onMasters); };
    masterPill.onGo = [this, call] { call(onGo); };
    masterPill.onStop = [this, call] { call(onStop); };
    masterPill.onModes = [this, call] { call(onModes); };
    // Changes the desk only; the pill lights up when refresh() next reads drawerOpen.
    measurementsPill.onClick = [this] { desk.setDrawer(!desk.view().drawerOpen); };
    setupPill.onClick = [this, call] { call(onSetup); };
    notesPill.onClick = [this, call] { call(onNotes); };
    for (auto* button : {&enterFullScreen, &leaveFullScreen})
    {
        button->onClick = [this, call] { call(onFullScreen); };
        button->onStateChange = [button] {
            button->ink = button->isOver() || button->isDown() ? juce::Colour{0xffffffff} : theme::kText;
            button->repaint();
        };
        // Both buttons start hidden. setLayout() and showFullScreen() decide which of them shows.
        addChildComponent(*button);
    }

    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &playPill, &zoomPill, &listenPill, &blocksPill, &heights, &masterPill, &notesPill, &measurementsPill,
             &setupPill, &fileLine})
        addAndMakeVisible(*c);

    desk.listeners.add(this);
    desk.notes.addListener(this);
    track.addListener(this);

    playing = false;
    showPlaying();
    refresh();
    words.add([this] {
        showPlaying();
        refresh();
    });
    refresh();
}

// The desk, its notes and the track must still be alive here, as the toolbar takes itself off
// their listener lists.
DeskToolbar::~DeskToolbar()
{
    track.removeListener(this);
    desk.notes.removeListener(this);
    desk.listeners.remove(this);
}

void DeskToolbar::showPlaying()
{
    // The glyph shows what a press will do, so it is pause while playing.
    playPill.setGlyph(playing ? Pill::pause : Pill::play);
    playPill.setOn(playing);
    playPill.setTooltip(i18n::Phrasebook::shared().text(playing ? "pauseKeyTip" : "playKeyTip"));
}

void DeskToolbar::setPlaying(bool isPlaying)
{
    playing = isPlaying;
    showPlaying();
    refresh();
}

void DeskToolbar::setLayout(Layout l)
{
    layout = l;
    fileLine.setVisible(layout == Layout::rows);
    enterFullScreen.setVisible(fullScreenShown() && !fullScreen);
    leaveFullScreen.setVisible(fullScreenShown() && fullScreen);
    // Called directly because a new layout need not change the bounds, and without a size change
    // JUCE would not call it.
    resized();
}

void DeskToolbar::showFullScreen(bool offered, bool active)
{
    fullScreenOffered = offered;
    fullScreen = active;
    enterFullScreen.setVisible(fullScreenShown() && !fullScreen);
    leaveFullScreen.setVisible(fullScreenShown() && fullScreen);
    resized();
}

// In rows each line takes 48, so one to three lines need 48, 96 or 144. In one row the height is
// whatever the host has given.
int DeskToolbar::heightFor(int width) const
{
    return layout == Layout::rows ? kRow * linesAt(width) : getHeight();
}

void DeskToolbar::refresh()
{
    refreshSpan();

    Listening const listening = desk.view().listening;
    listenPill.setGlyph(glyphOf(listening));
    listenPill.setTooltip(listenTip());

    // The original counts as one of the blocks: with it shown and one of three masters hidden, the
    // pill reads 3/4.
    int const all = 1 + static_cast<int>(desk.masters.size());
    int const shown = (desk.originalHidden ? 0 : 1) +
                      static_cast<int>(std::count_if(desk.masters.begin(), desk.masters.end(),
                                                     [](Master const& m) { return !m.hidden; }));
    blocksPill.setText(juce::String(shown) + "/" + juce::String(all));

    refreshMaster();

    // A partial measurement is not enough to play or to make masters.
    bool const measured = track.track().has_value() && !track.partial();
    masterPill.setEnabled(measured);
    // Masters start from the source's integrated loudness: a source too short or too quiet to
    // have one would only make failed masters.
    masterPill.setRefusal(measured && !track.track()->report.integrated
                              ? i18n::Phrasebook::shared().text("goSourceNotMeasured")
                              : juce::String());
    playPill.setEnabled(measured);
    measurementsPill.setOn(desk.view().drawerOpen);
    notesPill.setGlyph(desk.notes.any(std::nullopt) ? Pill::notesFilled : Pill::notes);
    resized();
}

// The desk keeps the span as fractions of the track, and they become times here. The closer the
// view, the finer the times: two decimals below 5 s, one below 60 s, otherwise none. On a 200 s
// track, 0.25 to 0.35 spans 20 s and reads 0:50.0 to 1:10.0.
void DeskToolbar::refreshSpan()
{
    double const length = track.track() ? std::max(track.track()->report.seconds, 0.0) : 0.0;
    double const from = desk.spanFrom;
    double const to = desk.spanTo;
    int decimals = 0;
    if (to - from < 0.999999999)
    {
        double const s = (to - from) * length;
        decimals = s < 5 ? 2 : s < 60 ? 1 : 0;
    }
    juce::String const start = clockText(decimals, from * length);
    // A span reaching the end shows the length rounded, not cut: 185.6 s reads 3:06 where
    // clockText() alone would give 3:05.
    juce::String const end = clockText(decimals, to < 1 ? to * length : roundedHalfAway(length));
    zoomPill.setText(start + kSpanSeparator + end, widestSpan(length, kSpanSeparator, decimals));
    // Room is reserved for two decimals whatever is shown now, so zooming in does not push the
    // other pills along.
    zoomPill.setWidest(widestSpan(length, kSpanSeparator, 2));
    zoomPill.setCanZoomOut(to - from < 0.999);
}

char const* DeskToolbar::modesKey(int n)
{
    static char const* const keys[] = {"modesOne", "modesFew", "modesMany"};
    // The clamp keeps the plural form inside the three keys.
    return keys[std::clamp(meter::pluralFormOf(i18n::Phrasebook::shared().language(), n), 0, 2)];
}

void DeskToolbar::refreshMaster()
{
    std::vector<std::string> const keys = TargetMenu::of().ordered(desk.wishes);
    std::vector<juce::Colour> inks;
    for (std::string const& key : keys)
        inks.push_back(targetInk(key));
    // The inks are collected in the menu's order, not in the order the wishes were made.
    masterPill.setInks(std::move(inks));

    auto& words = i18n::Phrasebook::shared();
    if (keys.empty())
        masterPill.setText(words.text("modesNone"));
    else if (keys.size() == 1)
        masterPill.setText(pillName(keys.front()));
    else
        masterPill.setText(words.textWith(modesKey(static_cast<int>(keys.size())), static_cast<int>(keys.size())));

    if (desk.masters.empty())
    {
        making.clear();
        setUnmade();
        return;
    }
    // The making list holds the numbers of the current batch. A master joins when it is first seen
    // in work and stays after it finishes, until none is in work; that keeps the bar from dropping
    // each time one completes.
    bool anyInWork = false;
    for (Master const& m : desk.masters)
        if (inWork(m))
        {
            anyInWork = true;
            if (std::find(making.begin(), making.end(), m.number) == making.end())
                making.push_back(m.number);
        }
    if (!anyInWork)
    {
        making.clear();
        setUnmade();
        return;
    }
    masterPill.setState(MasterPill::State::making, 0);
    double sum = 0;
    // Mean progress of the batch. A master that has left work, or is no longer on the desk, counts
    // as 1: with one done and one at 0.5 the bar stands at 0.75. The list cannot be empty here,
    // since a master in work has just been found or added.
    for (int const n : making)
    {
        Master const* m = desk.find(n);
        sum += m != nullptr && inWork(*m) ? m->progress.bar : 1.0;
    }
    masterPill.setProgress(sum / static_cast<double>(making.size()));
}

void DeskToolbar::setUnmade()
{
    int const u = desk.unmade();
    if (u > 0)
        masterPill.setState(MasterPill::State::ready, u);
    else
        masterPill.setState(MasterPill::State::allMade, 0);
}

juce::String DeskToolbar::pillName(std::string const& key) const
{
    if (key == "own")
        return shownTargetName("own", MasterRunner::nameOf("own"));
    return BlockColumn::nameOf(key, MasterRunner::nameOf(key, desk.character, TargetNumbers{-14.0, -1.0}));
}

meter::Pill::Glyph DeskToolbar::glyphOf(Listening l)
{
    // Listening values 1 to 8 map by position onto glyphs 23 to 30, so 3 gives 25. Reordering
    // either enum would silently show wrong glyphs.
    int const v = static_cast<int>(l);
    if (v == 0)
        return Pill::equal;
    return static_cast<Pill::Glyph>(22 + std::clamp(v, 1, 8));
}

juce::String DeskToolbar::labelOf(Listening l)
{
    auto& words = i18n::Phrasebook::shared();
    if (l == Listening::matched)
        return words.text("listenMatched");
    if (l == Listening::asIs)
        return words.text("listenNone");
    auto const name = platformName(l);
    // Platform names are not looked up in the Phrasebook. The length is passed along, so the name
    // needs no terminating zero.
    return juce::String::fromUTF8(name.data(), static_cast<int>(name.size()));
}

// Explains the chosen listening mode. For a platform it also says how much quieter or louder the
// active block is heard, provided its gain is known.
juce::String DeskToolbar::listenTip() const
{
    auto& words = i18n::Phrasebook::shared();
    Listening const listening = desk.view().listening;
    if (listening == Listening::matched)
        return words.text("listenMatchedTip");
    if (listening == Listening::asIs)
        return words.text("listenNoneTip");
    juce::String const label = labelOf(listening);

    // Stays empty unless the loudness is known: a master must be done and measured with an
    // integrated value, and the original needs a complete measurement. The tip then falls back to
    // a text without a number.
    std::optional<double> gain;
    auto const& measured = track.track();
    if (measured)
    {
        if (desk.active != 0)
        {
            Master const* m = desk.find(desk.active);
            if (m != nullptr && m->state == MasterState::done && m->measured && m->measured->report.integrated)
                gain = heardGainDb(desk, track.catalogue(), &*measured, track.partial(), desk.active);
        }
        else if (!track.partial() && measured->report.integrated)
            gain = heardGainDb(desk, track.catalogue(), &*measured, false, 0);
    }
    if (!gain || !std::isfinite(*gain))
        return i18n::Phrasebook::fill(words.text("listenPlatformTip"), {label});

    // Rounds to tenths, halves away from zero: -1.25 becomes -12.5, then -13, then -1.3. The
    // addend is the largest double below 0.5, so a value just under a half is not pushed up by the
    // addition itself.
    double const tenth = 10.0 * *gain;
    double const r = std::trunc(tenth + std::copysign(0.49999999999999994, tenth)) / 10.0;
    // The number is written without its sign because the chosen text says quieter or louder.
    // Choosing by the rounded value means a gain of 0.04 reads as unchanged, not as 0.0 louder.
    juce::String const v(std::abs(r), 1);
    bool const original = desk.active == 0;
    char const* key = nullptr;
    if (r == 0)
        key = original ? "listenOriginalAsIs" : "listenAsIs";
    else if (r < 0)
        key = original ? "listenOriginalQuieter" : "listenQuieter";
    else
        key = original ? "listenOriginalLouder" : "listenLouder";
    return i18n::Phrasebook::fill(words.text(key), {label, v});
}

juce::PopupMenu DeskToolbar::listenMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel(look);
    juce::Colour const ink = MenuIcon::inkOf(look);
    Listening const current = desk.view().listening;
    // Walks the Listening values by number, so a new mode needs this limit and the one in
    // glyphOf() raised. The separator sets the first two apart from the rest.
    for (int v = 0; v <= 8; ++v)
    {
        auto const l = static_cast<Listening>(v);
        if (v == 2)
            menu.addSeparator();
        bool const chosen = l == current;
        juce::PopupMenu::Item item =
            MenuIcon::item(labelOf(l), glyphOf(l), chosen ? theme::kAccent : ink, [this, l] { desk.setListening(l); });
        item.setTicked(chosen);
        if (chosen)
            item.setColour(theme::kAccent);
        menu.addItem(std::move(item));
    }
    return menu;
}

int DeskToolbar::masterWidth() const
{
    return masterPill.preferredWidth(kMasterHeight);
}

int DeskToolbar::fileWidth() const
{
    return fileLine.preferredWidth();
}

// Width that placeLeft() takes up. The 94 is the play button's 30, the heights control's 62 and
// two dividers of 1.
int DeskToolbar::leftWidth(Spacing s) const
{
    int const L = listenPill.preferredWidth(kPill);
    int const S = blocksPill.preferredWidth(kPill);
    int const Z = zoomPill.preferredWidth();
    return s.gap + 4 * s.margin + L + (s.withZoom ? s.gap + Z : 0) + S + 94;
}

// Width that placeRight() takes up. The 91 is three buttons of 30 and one divider of 1.
int DeskToolbar::rightWidth(Spacing s) const
{
    return masterWidth() + 2 * (s.gap + s.margin) + 91 + (fullScreenShown() ? s.gap + kPill : 0);
}

int DeskToolbar::linesAt(int width) const
{
    // The rows layout keeps 14 free at either edge.
    int const w = width - 28;
    int const base = listenPill.preferredWidth(kPill) + zoomPill.preferredWidth() + blocksPill.preferredWidth(kPill) +
                     masterWidth() + (fullScreenShown() ? kFullScreenRoom : 0);
    // One line has to hold the file line as well. With two, the file line moves below both halves,
    // and with three the right half moves down too.
    if (base + fileWidth() + 298 <= w)
        return 1;
    if (base + 277 <= w)
        return 2;
    return 3;
}

// Decides first whether the zoom pill can stay, then tightens the spacing until the rest fits.
// Margins shrink first, down to 4, and then gaps, down to 2. If that is still too wide, the
// tightest spacing is returned anyway.
DeskToolbar::Spacing DeskToolbar::fitting(int width) const
{
    int const L = listenPill.preferredWidth(kPill);
    int const S = blocksPill.preferredWidth(kPill);
    int const Z = zoomPill.preferredWidth();
    int const M = masterWidth();
    int const A = fullScreenShown() ? kFullScreenRoom : 0;
    Spacing s;
    s.withZoom = L + Z + S + M + A + 277 <= width;
    // Adds up both halves: the 201 is the 94 of leftWidth(), the 91 of rightWidth() and 16 left
    // free between them. Without the zoom pill one gap goes as well.
    auto need = [&] {
        int const B = fullScreenShown() ? s.gap + kPill : 0;
        return s.withZoom ? L + Z + S + M + B + 6 * s.margin + 4 * s.gap + 201
                          : L + S + M + B + 6 * s.margin + 3 * s.gap + 201;
    };
    while (need() > width && (s.margin >= 5 || s.gap >= 3))
    {
        if (s.margin >= 5)
            --s.margin;
        else
            --s.gap;
    }
    return s;
}

void DeskToolbar::divider(int x, int y, int height)
{
    dividers.emplace_back(x, y + (height - 18) / 2, 1, 18);
}

void DeskToolbar::placeLeft(int x, int y, int height, Spacing s)
{
    int const cy = y + (height - kPill) / 2;
    playPill.setBounds(x, cy, kPill, kPill);
    x += kPill;
    // A hidden zoom pill takes neither width nor gap, so the listening pill moves up next to the
    // play button.
    zoomPill.setVisible(s.withZoom);
    if (s.withZoom)
    {
        x += s.gap;
        int const Z = zoomPill.preferredWidth();
        zoomPill.setBounds(x, cy, Z, kPill);
        x += Z;
    }
    divider(x + s.margin, y, height);
    int const L = listenPill.preferredWidth(kPill);
    int const listenX = x + 2 * s.margin + 1;
    listenPill.setBounds(listenX, cy, L, kPill);
    blocksPill.setBounds(listenX + L + s.gap, cy, blocksPill.preferredWidth(kPill), kPill);
    int const b = blocksPill.getRight();
    divider(b + s.margin, y, height);
    heights.setBounds(b + 2 * s.margin + 1, cy, kHeightsWidth, kPill);
}

// Works leftwards from the right edge r, ending with the master pill, which is taller than the
// others and so centred on its own.
void DeskToolbar::placeRight(int r, int y, int height, Spacing s)
{
    int const cy = y + (height - kPill) / 2;
    if (fullScreenShown())
    {
        // Both buttons get the same place, as at most one of them is visible.
        enterFullScreen.setBounds(r - kPill, cy, kPill, kPill);
        leaveFullScreen.setBounds(r - kPill, cy, kPill, kPill);
        r -= kPill + s.gap;
    }
    setupPill.setBounds(r - kPill, cy, kPill, kPill);
    measurementsPill.setBounds(r - 2 * kPill - s.gap, cy, kPill, kPill);
    notesPill.setBounds(r - 3 * kPill - 2 * s.gap, cy, kPill, kPill);
    int const d = notesPill.getX() - s.margin - 1;
    divider(d, y, height);
    int const M = masterWidth();
    masterPill.setBounds(d - s.margin - M, y + (height - kMasterHeight) / 2, M, kMasterHeight);
}

void DeskToolbar::resized()
{
    // placeLeft() and placeRight() append their dividers, so the old ones have to go first or they
    // would pile up with each layout.
    dividers.clear();
    int const width = getWidth();
    if (layout == Layout::rows)
    {
        spacing = Spacing{};
        lines = linesAt(width);
        placeLeft(14, 0, kRow, spacing);
        // Only with three lines does the right half move to the second row; the file line then
        // takes the third.
        placeRight(width - 14, lines == 3 ? kRow : 0, kRow, spacing);
        if (lines == 1)
        {
            int const W = listenPill.preferredWidth(kPill) + (spacing.gap + zoomPill.preferredWidth()) + spacing.gap +
                          4 * spacing.margin + blocksPill.preferredWidth(kPill);
            divider(W + 108 + spacing.margin, 0, kRow);
            // The heights control ends at W + 108, counting the left edge of 14 and the 94 of
            // leftWidth(). A margin, the divider's 1 and another margin lead to x. The file line
            // stops at least 16 short of the master pill, and its 11 centres a height of 26 in a
            // row of 48.
            int const x = W + 2 * spacing.margin + 109;
            fileLine.setBounds(x, 11, std::min(masterPill.getX() - x - 16, fileWidth()), 26);
        }
        else
            fileLine.setBounds(14, kRow * lines - 37, width - 28, 26);
    }
    else
    {
        lines = 1;
        spacing = fitting(width);
        placeLeft(0, 0, getHeight(), spacing);
        placeRight(width, 0, getHeight(), spacing);
    }
    // The dividers are painted, not components, so moving them needs a repaint even when the
    // bounds stay the same.
    repaint();
}

void DeskToolbar::paint(juce::Graphics& g)
{
    g.setColour(theme::kMuted.withAlpha(0.3f));
    for (auto const& d : dividers)
        g.fillRect(d);
}

} // namespace orvello::vantrel
