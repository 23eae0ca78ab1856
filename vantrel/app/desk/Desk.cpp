/*
 * Holds the desk's state and announces its changes: a setter checks or clamps its input, stores it
 * and then tells the listeners, which so read the new state. Some setters stay silent when nothing
 * would change, others tell on every call. Zooming, panning and paging pass through setSpan for
 * its limits, while smooth scrolling sets the span itself and sends its own notice. The questions
 * at the end are worked out afresh from the masters and the view settings. Pointers and references
 * to masters hold only until the list next changes.
 */
#include "vantrel/app/desk/Desk.h"

#include <algorithm>
#include <cmath>

// GCC takes the framework listener list's iterator, which unlinks itself before the call returns,
// for a dangling pointer.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif

namespace orvello::vantrel
{

namespace
{
bool rule4Key(std::string_view key)
{
    return isRule4ModeKey(key);
}

// Asks only whether a trace exists, not how deep it goes or whether the view shows it.
bool hasGainTrace(Master const& m)
{
    return m.facts.has_value() && !m.facts->gainTraces.empty();
}
} // namespace

void Desk::tell(void (Listener::*what)())
{
    listeners.call([what](Listener& l) { (l.*what)(); });
}

// Masters

Master& Desk::add(std::string key, std::string name, int number)
{
    Master m;
    m.targetKey = std::move(key);
    m.targetName = std::move(name);
    // A number below 1 asks for the next one. An explicit 7 lifts nextNumber to at least 8, and
    // remove never lowers it, so a removed master's number is not handed out again before clear.
    m.number = number < 1 ? nextNumber : number;
    nextNumber = std::max(nextNumber, m.number + 1);
    masters.push_back(std::move(m));
    // The reference is formed from the index after the listeners have run: if one of them adds a
    // master, the vector may move its storage and an earlier reference would dangle.
    auto const index = masters.size() - 1;
    tell(&Listener::mastersChanged);
    return masters[index];
}

// Keeps the number the master brings, even one below 1, which add would replace.
Master& Desk::adopt(Master m)
{
    nextNumber = std::max(nextNumber, m.number + 1);
    masters.push_back(std::move(m));
    auto const index = masters.size() - 1;
    tell(&Listener::mastersChanged);
    return masters[index];
}

Master* Desk::find(int n)
{
    for (auto& m : masters)
        if (m.number == n)
            return &m;
    return nullptr;
}

Master const* Desk::find(int n) const
{
    // The cast only reuses the search above, which modifies nothing.
    return const_cast<Desk*>(this)->find(n);
}

void Desk::remove(int n)
{
    std::erase_if(masters, [n](Master const& m) { return m.number == n; });
    notes.dropMaster(n);
    // The master has already left the list, so listeners told of the switch to the original no
    // longer find it. chosenMaster may still name it; laneOf looks it up and falls back to
    // another.
    if (n != 0 && active == n)
        setActive(0);
    tell(&Listener::mastersChanged);
}

// Changes nothing itself: code that writes to a master's fields directly calls this afterwards.
void Desk::moved(int n)
{
    listeners.call([n](Listener& l) { l.masterMoved(n); });
}

void Desk::reshaped()
{
    tell(&Listener::mastersChanged);
}

// Resets everything before the two notices, so their listeners never meet a half-cleared desk. The
// wishes, character, own numbers, scroll mode and least span are kept.
void Desk::clear()
{
    masters.clear();
    nextNumber = 1;
    active = 0;
    viewState = View{};
    originalHidden = false;
    originalWave = true;
    spanFrom = 0;
    spanTo = 1;
    cue = 0;
    cueMoving = false;
    heightMoving = false;
    notes.setAll({}, {});
    tell(&Listener::mastersChanged);
    tell(&Listener::activeChanged);
}

// Listening and the active master

void Desk::setActive(int n)
{
    if (n != 0)
    {
        // An unknown number is ignored, not taken as the original.
        if (find(n) == nullptr || active == n)
            return;
        active = n;
        viewState.chosenMaster = n;
        tell(&Listener::activeChanged);
        return;
    }
    if (active == 0)
        return;
    // chosenMaster stays as it is, which lets laneOf go on showing the last chosen master while
    // the original plays.
    active = 0;
    tell(&Listener::activeChanged);
}

void Desk::setListening(Listening l)
{
    if (viewState.listening == l)
        return;
    viewState.listening = l;
    tell(&Listener::activeChanged);
}

std::optional<int> Desk::keyed(int n) const
{
    if (n == 0)
        return 0;
    auto const* m = find(n);
    if (m == nullptr || !done(*m) || m->hidden)
        return std::nullopt;
    return n;
}

// View settings

void Desk::toggle(Trace t)
{
    auto const i = static_cast<std::size_t>(t);
    if (i >= viewState.shown.size())
        return;
    viewState.shown[i] = !viewState.shown[i];
    tell(&Listener::viewChanged);
}

void Desk::setPlace(Pane p, Place place)
{
    auto const i = static_cast<std::size_t>(p);
    if (i >= viewState.places.size())
        return;
    viewState.places[i] = place;
    tell(&Listener::viewChanged);
}

// Cycles off, inBlocks, lane and back to off; an unknown value also ends at off.
Desk::Place Desk::next(Place place)
{
    if (place == Place::off)
        return Place::inBlocks;
    if (place == Place::inBlocks)
        return Place::lane;
    return Place::off;
}

void Desk::setOnOriginal(OnOriginal o)
{
    viewState.onOriginal = o;
    tell(&Listener::viewChanged);
}

void Desk::setOnSwitch(OnSwitch o)
{
    viewState.onSwitch = o;
    tell(&Listener::viewChanged);
}

void Desk::setDrawer(bool open)
{
    viewState.drawerOpen = open;
    tell(&Listener::viewChanged);
}

void Desk::setGrScale(int dB)
{
    viewState.grScaleDb = dB;
    tell(&Listener::viewChanged);
}

void Desk::setPreRoll(int s)
{
    viewState.preRollSeconds = std::clamp(s, 0, 15);
    tell(&Listener::viewChanged);
}

void Desk::setLeastHeight(int px, bool fixed, bool moving)
{
    viewState.leastHeight = std::clamp(px, 60, 600);
    viewState.fixedHeight = fixed;
    heightMoving = moving;
    tell(&Listener::viewChanged);
}

void Desk::setScroll(Scroll s)
{
    if (scroll == s)
        return;
    scroll = s;
    tell(&Listener::viewChanged);
}

void Desk::setCue(double seconds, bool moving)
{
    // NaN needs its own test, because std::max would hand it back when it is the first argument.
    // There is no upper limit.
    cue = std::isnan(seconds) ? 0.0 : std::max(seconds, 0.0);
    cueMoving = moving;
    tell(&Listener::viewChanged);
}

// The two original flags are held by the desk, and their copies in viewState can be stale, so
// settings to be kept should be read from here.
Desk::View Desk::view() const
{
    auto v = viewState;
    v.originalHidden = originalHidden;
    v.originalWave = originalWave;
    return v;
}

void Desk::setView(View const& v)
{
    // Compared before anything is stored, since the old values decide which notices go out.
    bool const originalChanged = v.originalHidden != originalHidden || v.originalWave != originalWave;
    bool const listeningChanged = v.listening != viewState.listening;
    viewState = v;
    // The same limits as in setLeastHeight and setPreRoll; a change to one must be made in both
    // places.
    viewState.leastHeight = std::clamp(viewState.leastHeight, 60, 600);
    viewState.preRollSeconds = std::clamp(viewState.preRollSeconds, 0, 15);
    originalHidden = v.originalHidden;
    originalWave = v.originalWave;
    if (originalChanged)
        tell(&Listener::mastersChanged);
    if (listeningChanged)
        tell(&Listener::activeChanged);
    tell(&Listener::viewChanged);
}

// Span

void Desk::setSpan(double from, double to)
{
    // A non-finite end would carry NaN into every view: such a call changes and tells nothing.
    if (!std::isfinite(from) || !std::isfinite(to))
        return;
    double const least = std::min(leastSpan, 1.0);
    double width = to - from;
    // Swapped ends give a negative width and so the least one. The width is settled before the
    // start, so a span over the edge slides back instead of shrinking: 0.9 to 1.2 becomes 0.7 to
    // 1.0.
    width = width < least ? least : std::min(width, 1.0);
    double const start = from < 0 ? 0.0 : std::min(from, 1.0 - width);
    spanFrom = start;
    spanTo = start + width;
    tell(&Listener::viewChanged);
}

// Holds the track position `at` at the same share of the view; a factor above 1 zooms in. From
// 0.2..0.6 with factor 2, at 0.4 and share 0.5, the width becomes 0.2 and the span 0.3..0.5. Near
// the track's ends setSpan may shift it.
void Desk::zoomAbout(double factor, double at, double share)
{
    if (!std::isfinite(factor) || !std::isfinite(at) || !std::isfinite(share) || factor <= 0)
        return;
    double const width = (spanTo - spanFrom) / factor;
    double const start = at - share * width;
    setSpan(start, start + width);
}

void Desk::pan(double d)
{
    if (!std::isfinite(d))
        return;
    // At either end of the track setSpan stops the movement and keeps the width.
    setSpan(spanFrom + d, spanTo + d);
}

void Desk::follow(double x, int pixels)
{
    if (!std::isfinite(x))
        return;
    double const width = spanTo - spanFrom;
    if (scroll == Scroll::smooth)
    {
        double start = x - 0.5 * width;
        if (pixels > 0)
        {
            // Rounds the start to whole drawn pixels: a width of 0.5 over 1000 pixels gives steps
            // of 0.0005.
            double const step = width / pixels;
            start = std::round(start / step) * step;
        }
        start = start < 0 ? 0.0 : std::min(start, 1.0 - width);
        // While the playhead has moved less than a pixel, or the span rests against an end of the
        // track, the start comes out the same and nobody is told.
        if (start == spanFrom)
            return;
        spanFrom = start;
        spanTo = start + width;
        tell(&Listener::spanMoved);
        return;
    }
    if (spanFrom <= x && x <= spanTo)
        return;
    // Turns the page so that the playhead lands 2% in from the left: with a width of 0.1 and x at
    // 0.5, the span becomes 0.498..0.598.
    setSpan(x - 0.02 * width, x + 0.98 * width);
}

// Wishes, character and own numbers

bool Desk::wished(std::string_view key) const
{
    return std::find(wishes.begin(), wishes.end(), key) != wishes.end();
}

void Desk::setWished(std::string const& key, bool on)
{
    bool const is = wished(key);
    if (on && !is)
        wishes.push_back(key);
    else if (!on && is)
        std::erase(wishes, key);
    else
        return;
    tell(&Listener::viewChanged);
}

void Desk::setWishes(std::vector<std::string> keys)
{
    // The order counts: the same keys in another order are a change.
    if (keys == wishes)
        return;
    wishes = std::move(keys);
    tell(&Listener::viewChanged);
}

void Desk::setCharacter(Character c)
{
    if (character == c)
        return;
    character = c;
    tell(&Listener::viewChanged);
}

// New numbers also change what madeFor answers for the own target, so a wish that was met can
// become unmade.
void Desk::setOwn(TargetNumbers numbers)
{
    if (numbers.lufs == own.lufs && numbers.dbtp == own.dbtp)
        return;
    own = numbers;
    tell(&Listener::viewChanged);
}

Master const* Desk::madeFor(std::string_view key) const
{
    bool const r4 = rule4Key(key);
    // The desk's character applies to rule 4 keys alone; for other keys a neutral master is wanted
    // whatever the desk is set to.
    Character const wanted = r4 ? character : Character::neutral;
    for (auto const& m : masters)
    {
        // Fits of another master and failed ones do not answer a wish, but one still in progress
        // does.
        if (m.targetKey != key || m.fitOf != 0 || m.state == MasterState::failed || m.character != wanted)
            continue;
        // The own numbers must match exactly: a master made for -14 LUFS stops answering once they
        // say -13.
        if (key == "own" && (!m.own || m.own->lufs != own.lufs || m.own->dbtp != own.dbtp))
            continue;
        return &m;
    }
    return nullptr;
}

int Desk::unmade() const
{
    return static_cast<int>(
        std::count_if(wishes.begin(), wishes.end(), [this](std::string const& k) { return madeFor(k) == nullptr; }));
}

// Questions

bool Desk::takesNotes(int owner) const
{
    if (owner == 0)
        return true;
    auto const* m = find(owner);
    // Unlike done(), this does not wait for a measurement.
    return m != nullptr && (m->state == MasterState::mastered || m->state == MasterState::done);
}

bool Desk::fits(int n) const
{
    auto const* m = find(n);
    if (m == nullptr || m->fitOf != 0)
        return false;
    if (!rule4Key(m->targetKey) && !hasTargetNumbers(m->targetKey))
        return false;
    // Both a damage grade other than none and a score are required, so an undamaged master is
    // never offered a fit.
    if (!done(*m) || m->afterProgress || m->damage == DamageGrade::none || !m->damageScore)
        return false;
    if (!m->facts || !m->facts->rule4)
        return false;
    // One fit at a time: an existing one blocks the next unless it failed.
    return std::none_of(masters.begin(), masters.end(),
                        [n](Master const& f) { return f.fitOf == n && f.state != MasterState::failed; });
}

Master const* Desk::laneOf(Pane p) const
{
    auto const i = static_cast<std::size_t>(p);
    if (i >= viewState.places.size() || viewState.places[i] != Place::lane)
        return nullptr;
    // An active master that is not done leaves the lane empty; no other master stands in for it.
    if (active != 0)
    {
        auto const* m = find(active);
        return m != nullptr && done(*m) ? m : nullptr;
    }
    if (viewState.onOriginal != OnOriginal::lastMaster)
        return nullptr;
    if (auto const* chosen = find(viewState.chosenMaster); chosen != nullptr && done(*chosen))
        return chosen;
    // Without a usable chosen master, the newest done one is taken, searching from the back
    // because masters are in creation order. Hidden masters count here.
    for (auto it = masters.rbegin(); it != masters.rend(); ++it)
        if (done(*it))
            return &*it;
    return nullptr;
}

bool Desk::grShown() const
{
    auto const place = viewState.places[static_cast<std::size_t>(Pane::gainReduction)];
    if (place == Place::lane)
    {
        auto const* m = laneOf(Pane::gainReduction);
        return m != nullptr && done(*m) && hasGainTrace(*m);
    }
    if (place == Place::inBlocks)
        return std::any_of(masters.begin(), masters.end(), [](Master const& m) {
            return m.number != 0 && done(m) && !m.hidden && hasGainTrace(m);
        });
    return false;
}

Desk::Cuts Desk::cutsOf(int n) const
{
    if (n == 0)
        return {};
    auto const* m = find(n);
    if (m == nullptr || !done(*m) || m->hidden)
        return {};
    // The braces fill Cuts by position: index 0 is gain reduction, 1 is delta.
    return {viewState.places[0] == Place::inBlocks, viewState.places[1] == Place::inBlocks};
}

Desk::Cuts Desk::blocksCut() const
{
    bool const any = std::any_of(masters.begin(), masters.end(), [](Master const& m) { return done(m) && !m.hidden; });
    if (!any)
        return {};
    return {viewState.places[0] == Place::inBlocks, viewState.places[1] == Place::inBlocks};
}

std::optional<MasterLines> Desk::linesOf(int n) const
{
    if (n == 0)
        return std::nullopt;
    auto const* m = find(n);
    if (m == nullptr)
        return std::nullopt;
    MasterLines lines;
    // A known master without facts still gets lines, with the default ceiling of -1 and no target;
    // an empty result is kept for the original and unknown numbers.
    if (m->facts)
    {
        lines.ceilingDbtp = m->facts->ceilingDbtp;
        if (!rule4Key(m->targetKey))
        {
            lines.targetLufs = m->facts->targetLufs;
            lines.hasTarget = true;
        }
    }
    return lines;
}

} // namespace orvello::vantrel
