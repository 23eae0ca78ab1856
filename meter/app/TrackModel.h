#pragma once

#include "core/units/StoredCode.h"
#include "measure/Measured.h"
#include "measure/ServiceCatalog.h"
#include "measure/picture/Plot.h"

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace orvello::meter {

// Stored numbers read by their enum's names.
using korvane::units::code;
using korvane::units::operator==;

/** The order in which the wave view's values are offered in menus and kept in the settings. */
struct WaveViewLists
{
    static constexpr int kMethods[] = {0, 1, 2, 3};
    static constexpr int kScales[] = {0, 1, 2, 3, 4, 5};
    static constexpr int kChannels[] = {0, 1, 2};
    /** The shell's default method: envelope + RMS. */
    static constexpr int kDefaultMethod = 3;
};

/** The shell's default wave view: envelope + RMS, whole wave, by spectrum, mono. */
WaveView defaultWaveView();

/** True when every field of the two views is equal. */
bool sameWaveView(const WaveView& a, const WaveView& b);

/** Calls listeners in the order they were added; one removed during a call is not called later in
    that call, one added during a call only from the next. */
template <typename Listener>
class ListenerList
{
public:
    void add(Listener* l)
    {
        if (l != nullptr && std::find(listeners.begin(), listeners.end(), l) == listeners.end())
            listeners.push_back(l);
    }
    void remove(Listener* l)
    {
        listeners.erase(std::remove(listeners.begin(), listeners.end(), l), listeners.end());
    }
    template <typename Call>
    void call(Call&& call)
    {
        const std::vector<Listener*> snapshot = listeners;
        for (Listener* l : snapshot)
            if (std::find(listeners.begin(), listeners.end(), l) != listeners.end())
                call(*l);
    }

private:
    std::vector<Listener*> listeners;
};

/**
    The one observable record of the track on screen: the measurement (or the partial one being
    made), the playhead, how it is heard, the chosen service, the file being measured and the
    wave view. Message thread only.
*/
class TrackModel
{
public:
    /** How the track is heard. */
    enum class Listening : int { original = 0, asService = 1 };

    /** Hears the model's changes; every operation has an empty default. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void trackChanged() {}
        virtual void playheadMoved() {}
        virtual void serviceChosen() {}
        virtual void listeningChanged() {}
        virtual void measuringChanged() {}
        virtual void waveViewChanged() {}
    };

    /** Keeps `catalogue` by reference; it must outlive the model. */
    explicit TrackModel(const ServiceCatalog& catalogue);

    void addListener(Listener* listener) { listeners.add(listener); }
    void removeListener(Listener* listener) { listeners.remove(listener); }

    const std::optional<Measured>& track() const { return track_; }
    bool partial() const { return partial_; }
    double playhead() const { return playhead_; }
    const std::string& chosenKey() const { return chosen_; }
    Listening listening() const { return listening_; }
    const std::string& measuring() const { return measuring_; }
    const WaveView& waveView() const { return waveView_; }
    /** The catalogue of services the model chooses from. */
    const ServiceCatalog& catalogue() const { return catalogue_; }

    /** A partial measurement in place of the track; the playhead to 0. Always notifies. */
    void setPartial(Measured measured);
    /** The final measurement; the playhead to 0. Always notifies. */
    void setTrack(Measured measured);
    /** Forgets the track; the playhead to 0. Always notifies. */
    void clear();
    void setListening(Listening listening);
    /** The name of the file being measured (empty: none). Always notifies. */
    void setMeasuring(std::string name);
    void setWaveView(const WaveView& view);
    /** The playhead clamped to the track's length (0 without a track). Always notifies. */
    void setPlayhead(double seconds);
    /** Chooses a service of the catalogue; false for a key it does not hold. */
    bool chooseService(const std::string& key);
    /** The chosen service, or null. */
    const Service* chosenService() const;
    /** The track's verdict of the chosen service; null without a track or while partial. */
    const ServiceVerdict* chosenVerdict() const;

private:
    const ServiceCatalog& catalogue_;
    std::optional<Measured> track_;
    bool partial_ = false;
    double playhead_ = 0;
    std::string chosen_;
    Listening listening_ = Listening::original;
    std::string measuring_;
    WaveView waveView_ = defaultWaveView();
    ListenerList<Listener> listeners;
};

/** The wave view as the settings keep it: the method, scale, colour and channels. */
struct KeptWaveView
{
    /** The kept view; values out of range and absent keys read as the defaults. */
    static WaveView read(const juce::PropertySet& settings);
    /** Writes the four kept values; the caller saves. */
    static void write(juce::PropertySet& settings, const WaveView& view);
};

/** "peaks", "envelope" ... in the current language; empty out of range. */
juce::String waveMethodWords(int method);
/** "whole wave", "half", "dB from −12" ... in the current language; empty out of range. */
juce::String waveScaleWords(int scale);

/** The user's answer about sending usage data, kept as "usageData" in the settings. */
class UsageConsent
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void consentChanged(bool allowed) { (void)allowed; }
    };

    /** The values answer() gives. */
    enum class Answer : int
    {
        notAsked = 0, ///< anything but exactly "yes" or "no"
        yes = 1,
        no = 2,
    };
    friend constexpr bool storedCode(Answer) { return true; }

    explicit UsageConsent(juce::PropertiesFile& settings);

    /** An Answer's code: 1 yes, 2 no, 0 not asked (anything but exactly "yes" or "no"). */
    int answer() const;
    /** Stores and saves the answer; tells the listeners only when it changed. */
    void setAllowed(bool allowed);

    void addListener(Listener* listener) { listeners.add(listener); }
    void removeListener(Listener* listener) { listeners.remove(listener); }

private:
    juce::PropertiesFile& settings_;
    ListenerList<Listener> listeners;
};

} // namespace orvello::meter
