/*
 * Holds what the window shows of a track (measurement, playhead, chosen service, view) and tells
 * its listeners when it changes. Setters store the new state before they call out, so a listener
 * that reads the model back sees the new values. The service is held as a key and looked up on
 * demand in the catalogue and in the track's verdicts, so the choice survives a change of track.
 * The rest of the code keeps the wave view and the usage answer in the settings and finds the
 * words for view choices.
 */
#include "meter/app/TrackModel.h"

#include "meter/i18n/Phrasebook.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvello::meter {

WaveView defaultWaveView()
{
    WaveView view;
    view.method = WaveViewLists::kDefaultMethod;
    return view;
}

// Decides whether `setWaveView` tells anyone. A field added to the view has to be compared here
// too, or a change to it alone would be dropped.
bool sameWaveView(const WaveView& a, const WaveView& b)
{
    return a.method == b.method && a.scale == b.scale && a.colour == b.colour && a.channels == b.channels
        && a.showWave == b.showWave && a.showShortTerm == b.showShortTerm && a.showMomentary == b.showMomentary
        && a.showMarks == b.showMarks && a.from == b.from && a.to == b.to;
}

TrackModel::TrackModel(const ServiceCatalog& catalogue) : catalogue_(catalogue)
{
    // With an empty catalogue there is no first service to take, and `chosenService` then returns
    // null.
    if (!catalogue_.services().empty())
        chosen_ = catalogue_.services().front().key;
}

void TrackModel::setPartial(Measured measured)
{
    track_ = std::move(measured);
    partial_ = true;
    // The playhead returns to 0 with each report, and listeners hear only `trackChanged`, not
    // `playheadMoved`.
    playhead_ = 0;
    listeners.call([](Listener& l) { l.trackChanged(); });
}

void TrackModel::setTrack(Measured measured)
{
    // Cleared before the listeners run, so they see this measurement as the final one.
    partial_ = false;
    track_ = std::move(measured);
    playhead_ = 0;
    listeners.call([](Listener& l) { l.trackChanged(); });
}

void TrackModel::clear()
{
    partial_ = false;
    track_.reset();
    playhead_ = 0;
    listeners.call([](Listener& l) { l.trackChanged(); });
}

void TrackModel::setListening(Listening listening)
{
    if (listening == listening_)
        return;
    listening_ = listening;
    listeners.call([](Listener& l) { l.listeningChanged(); });
}

void TrackModel::setMeasuring(std::string name)
{
    measuring_ = std::move(name);
    // Sent even when the name is the same as before, unlike the listening and view changes.
    listeners.call([](Listener& l) { l.measuringChanged(); });
}

void TrackModel::setWaveView(const WaveView& view)
{
    if (sameWaveView(view, waveView_))
        return;
    waveView_ = view;
    listeners.call([](Listener& l) { l.waveViewChanged(); });
}

void TrackModel::setPlayhead(double seconds)
{
    // Without a track the length is 0, so any position becomes 0. With 180 s, 200 becomes 180 and
    // -3 becomes 0.
    const double length = track_ ? track_->report.seconds : 0.0;
    // A value that is not a number reads as the start.
    playhead_ = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, std::max(length, 0.0));
    listeners.call([](Listener& l) { l.playheadMoved(); });
}

bool TrackModel::chooseService(const std::string& key)
{
    const auto& services = catalogue_.services();
    // An unknown key is refused and the old choice stays. Choosing the current service again
    // returns true but tells no one.
    const bool known = std::any_of(services.begin(), services.end(), [&key](const Service& s) { return s.key == key; });
    if (!known)
        return false;
    if (key != chosen_) {
        chosen_ = key;
        listeners.call([](Listener& l) { l.serviceChosen(); });
    }
    return true;
}

const Service* TrackModel::chosenService() const
{
    for (const Service& s : catalogue_.services())
        if (s.key == chosen_)
            return &s;
    return nullptr;
}

// The pointer leads into the current track, so it is valid only until the next `setPartial`,
// `setTrack` or `clear`. Null means no track, or a track without a verdict for the chosen service.
const ServiceVerdict* TrackModel::chosenVerdict() const
{
    if (!track_)
        return nullptr;
    for (const ServiceVerdict& v : track_->verdicts)
        if (v.key == chosen_)
            return &v;
    return nullptr;
}

namespace {

/** The kept value when it is one of `list`, else `fallback`. */
template <std::size_t N>
int keptValue(const juce::PropertySet& settings, const char* key, const int (&list)[N], int fallback)
{
    // The settings hold a position in the list, not the value itself; a missing entry reads as -1
    // and gives the fallback. With the colours {0, 1}, a kept 1 gives 1 and a kept 2 the fallback.
    // Reordering a list would change the meaning of settings already kept.
    const int v = settings.getIntValue(key, -1);
    return v >= 0 && v < static_cast<int>(N) ? list[v] : fallback;
}

template <std::size_t N>
int positionIn(const int (&list)[N], int value)
{
    for (std::size_t i = 0; i < N; ++i)
        if (list[i] == value)
            return static_cast<int>(i);
    // A value that is not in the list is kept as position 0, the first entry.
    return 0;
}

} // namespace

WaveView KeptWaveView::read(const juce::PropertySet& settings)
{
    static constexpr int kColours[] = {0, 1};
    // Only four fields are kept; the shown range and the switches for curves and marks come from
    // the default.
    WaveView view = defaultWaveView();
    view.method = keptValue(settings, "waveMethod", WaveViewLists::kMethods, WaveViewLists::kDefaultMethod);
    view.scale = keptValue(settings, "waveScale", WaveViewLists::kScales, 0);
    view.colour = keptValue(settings, "waveColour", kColours, 0);
    view.channels = keptValue(settings, "waveChannels", WaveViewLists::kChannels, 0);
    return view;
}

void KeptWaveView::write(juce::PropertySet& settings, const WaveView& view)
{
    // Must have the same order as the list in `read`, or a kept colour would come back as another.
    static constexpr int kColours[] = {0, 1};
    settings.setValue("waveMethod", positionIn(WaveViewLists::kMethods, view.method));
    settings.setValue("waveScale", positionIn(WaveViewLists::kScales, view.scale));
    settings.setValue("waveColour", positionIn(kColours, view.colour));
    settings.setValue("waveChannels", positionIn(WaveViewLists::kChannels, view.channels));
}

juce::String waveMethodWords(int method)
{
    static constexpr const char* kKeys[] = {"wavePeaks", "waveEnvelope", "wavePeaksRms", "waveEnvelopeRms"};
    // Keeps the index inside the four keys above; any other method has no words.
    if (method < 0 || method > 3)
        return {};
    return i18n::Phrasebook::shared().text(kKeys[method]);
}

juce::String waveScaleWords(int scale)
{
    // Indexed by scale, so 3 gives 24. The first two entries only fill their places, since scales
    // 0 and 1 return before the table is used.
    static constexpr int kDecibels[] = {0, 0, 12, 24, 48, 60};
    if (scale < 0 || scale > 5)
        return {};
    auto& book = i18n::Phrasebook::shared();
    if (scale == 0)
        return book.text("scaleWhole");
    if (scale == 1)
        return book.text("scaleHalf");
    return book.textWith("scaleDbFrom", kDecibels[scale]);
}

UsageConsent::UsageConsent(juce::PropertiesFile& settings) : settings_(settings) {}

int UsageConsent::answer() const
{
    const juce::String value = settings_.getValue("usageData");
    if (value == "yes")
        return code(Answer::yes);
    if (value == "no")
        return code(Answer::no);
    // A missing entry, or anything but exactly "yes" or "no", counts as not asked.
    return code(Answer::notAsked);
}

void UsageConsent::setAllowed(bool allowed)
{
    // Read before the write, so a first "no" counts as a change from not asked and is reported,
    // while a repeated "no" is saved without a call.
    const int before = answer();
    settings_.setValue("usageData", allowed ? "yes" : "no");
    settings_.save();
    if (answer() != before)
        listeners.call([allowed](Listener& l) { l.consentChanged(allowed); });
}

} // namespace orvello::meter
