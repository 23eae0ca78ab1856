#pragma once

#include "measure/Measured.h"
#include "meter/app/ReportItem.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace orvello::meter {

class UsageConsent;

/**
    A face's screen inside the main window's content. The shell reaches it only through these
    operations; the screen reaches the shell only through its hooks, which the controller fills
    (all but onVersion, which the content fills) before the window is shown.
*/
class TrackScreen : public juce::Component
{
public:
    /** One entry of the recent list. */
    struct RecentFile
    {
        juce::String name;
        juce::File file;
        bool open = false;
    };

    /** Moves the player and the playhead to a time. */
    std::function<void(double seconds)> onSeek;
    /** Opens the file chooser. */
    std::function<void()> onChoose;
    /** Opens a file. */
    std::function<void(const juce::File&)> onOpen;
    /** Loads a file into the player with a service voice of that gain, from that start (negative:
        keep the position). */
    std::function<void(const juce::File&, double gain, double start)> onListen;
    /** Whether the player's active deck is playing. */
    std::function<bool()> isPlaying;
    /** Whether the player has an output to play through; unset means it has. */
    std::function<bool()> hasOutput;
    std::function<void()> onPlayPause;
    std::function<void()> onStop;
    std::function<void(ReportItem)> onShare;
    /** Closes the track. */
    std::function<void()> onClose;
    /** Opens the about panel; set only where the screen's toolbar sits in the header. */
    std::function<void()> onVersion;

    ~TrackScreen() override = default;

    /** True when the screen sets the service voice itself. */
    virtual bool ownsListening() const { return false; }
    /** Hands the screen's toolbar to the header; the screen keeps owning it. */
    virtual juce::Component* takeToolbar() { return nullptr; }
    virtual void showPlaying(bool playing) { (void)playing; }
    /** True stops the key. */
    virtual bool keyTaken(const juce::KeyPress& key)
    {
        (void)key;
        return false;
    }
    /** A measurement the screen already keeps for the file. */
    virtual std::optional<Measured> keptMeasuring(const juce::File& file)
    {
        (void)file;
        return std::nullopt;
    }
    virtual bool keepsProjects() const { return false; }
    virtual void showProjects(juce::Rectangle<int> where) { (void)where; }
    virtual void showAllProjects() {}
    virtual std::vector<RecentFile> recentFiles(int count) const
    {
        (void)count;
        return {};
    }
    virtual bool hasProject() const { return false; }
    virtual bool hasKeys() const { return false; }
    virtual void showKeys(std::vector<std::pair<juce::String, juce::String>> rows) { (void)rows; }
    virtual void askClearProject() {}
    virtual void askDeleteProject() {}
    virtual void showVersion(juce::String text, std::function<bool()> newerOut)
    {
        (void)text;
        (void)newerOut;
    }
    virtual void useSettings(juce::PropertiesFile& settings) { (void)settings; }
    virtual void useConsent(UsageConsent& consent) { (void)consent; }
    virtual void windowShown() {}
};

} // namespace orvello::meter
