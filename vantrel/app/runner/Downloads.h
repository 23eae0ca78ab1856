#pragma once

#include "measure/files/MasterFiles.h"
#include "meter/app/TrackModel.h"
#include "meter/view/ConfirmDialog.h"
#include "meter/view/FileSaver.h"
#include "vantrel/app/desk/Desk.h"
#include "vantrel/app/runner/MasterRunner.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace orvello::vantrel
{

/**
    Saves a made master as a file of the user's choice: WAV, AIFF or FLAC, in the master's own
    word length or a fixed one. It offers a download item and a format sub-menu in popup menus,
    suggests a file name in the Music folder made of the source's name and the master's target,
    asks where to save through the shell's file saver and has the runner convert the master's
    kept file. The chosen delivery holds for every master as long as the service lives; bits 0
    in it means "as the master".

    One belongs to the desk screen. Message thread only; the desk, track model, runner and dialog
    must outlive it. Menus it built do nothing once it is gone.
*/
class Downloads
{
public:
    Downloads(Desk& desk, meter::TrackModel& track, MasterRunner& runner, juce::LookAndFeel* look,
              meter::ConfirmDialog& dialog, std::function<juce::Component&()> host);

    /** The deliveries of the format sub-menu in their order; bits 0 is "as the master". */
    static std::array<files::Delivery, 6> const& deliveries();

    /** The delivery as written for master n: bits 0 takes the master's own depth (24 when it is
        unknown), and AIFF and FLAC above 23 bits become 24, since they hold no float. */
    files::Delivery resolved(int master, files::Delivery delivery) const;
    /** The delivery a download of master n uses; none unless it is done and measured. */
    std::optional<files::Delivery> offered(int master) const;
    /** "Download · WAV 24-bit" for master n; empty when nothing is offered. */
    juce::String offerWords(int master) const;
    /** Saves master n in the offered delivery; nothing when none is offered. */
    void download(int master);
    /** Asks where to save master n and writes it there in the delivery; nothing for an unknown master. */
    void save(int master, files::Delivery delivery);
    /** Adds the download item and the format sub-menu for master n; nothing unless it is done and measured. */
    void addTo(juce::PopupMenu& menu, int master);
    /** Shows the download menu of master n at the screen area, when it has any item. */
    void show(int master, juce::Rectangle<int> screenArea);
    /** The suggested file: "<source> (<target> master)<extension>" in the Music folder; empty
        for an unknown master. */
    juce::File suggested(int master, files::Delivery delivery) const;
    /** A target name fit for a file name: slashes become U+2215, what a name cannot hold goes. */
    static juce::String legalTarget(juce::String text);
    /** The saver's writing callback for master n: the runner's conversion, its error text. */
    meter::FileSaver::Writer writer(int master, files::Delivery delivery);

    /** The user's Music folder, in which the projects root lies. */
    static juce::File musicFolder();

    Desk& desk;
    meter::TrackModel& track;
    MasterRunner& runner;
    juce::LookAndFeel* look;
    meter::FileSaver saver;
    files::Delivery choice{files::Format::wav, 0};

private:
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

/** "WAV 24-bit", "FLAC 16-bit", "WAV 32-bit float" in the current language. */
juce::String wordsOf(files::Delivery const& delivery);

/** Whether two deliveries have the same format and bits. */
bool sameDelivery(files::Delivery const& a, files::Delivery const& b) noexcept;

} // namespace orvello::vantrel
