#pragma once

#include "appkit/ProductCard.h"
#include "measure/LoudnessReport.h"
#include "measure/Measured.h"
#include "measure/Verdict.h"
#include "measure/reports/TrackReports.h"
#include "meter/app/ReportItem.h"
#include "meter/app/TrackModel.h"
#include "meter/i18n/Languages.h"
#include "meter/view/ConfirmDialog.h"
#include "meter/view/FileSaver.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orvello::meter
{

/** The version the shell's reports and the update check name. */
inline constexpr const char* kShellVersion = "1.0.0";

/** The eight phrase keys that word a verdict, one per way a service treats a track. */
struct VerdictSaid
{
    const char* down;
    const char* asIs;
    const char* up;
    const char* noRoom;
    const char* peaksStop;
    const char* withLimiter;
    const char* never;
    const char* unknown;

    /** A clause inside a line ("turns it down 1.3 dB"). */
    static const VerdictSaid kWithinASentence;
    /** A sentence of its own, capital and full stop included ("Turns it down 1.3 dB."). */
    static const VerdictSaid kSentence;
};

/** What the service does with the track, in the current language, in the form the keys give;
    empty for an upward kind outside the six. */
juce::String verdictSaid (orvello::Verdict const& verdict, VerdictSaid const& keys);

/** The hint that the report looks like an unmastered mix, in the current language with the
    clip count in its plural form; empty when it does not look so. */
juce::String unmasteredSaid (orvello::LoudnessReport const& report);

/** Why the report has no verdicts, as a sentence in the current language: nothing to judge, the
    file being too short or silent (no reason when it has an integrated loudness). */
juce::String noVerdictSaid (orvello::LoudnessReport const& report);

/** The plural form of a count in a language: 0 "One", 1 "Few", 2 "Many". */
int pluralFormOf (i18n::Lang lang, long long count);

/**
    Turns the current track's measurement into something the user takes away: the plain-text
    report on the clipboard, the report saved as TOML or JSON, or a PNG picture of the window's
    content. Reports carry the file's name without its folders, the program and the moment, and
    the words of the chosen language. Every reference must outlive the object. Message thread.
*/
class Sharing
{
public:
    /** The picture shows `snapshotOf`; notices show over `host` through the dialog. */
    Sharing (TrackModel& model, juce::Component& snapshotOf, korvane::appkit::ProductCard const& card,
             ConfirmDialog& dialog, juce::Component& host);
    ~Sharing();

    /** The share popup's four items, enabled exactly while a track is held; their ids are the
        ReportItem values. */
    juce::PopupMenu shareMenu() const;

    /** The share popup aimed at `at`, in `look` (may be null); a chosen item is run. */
    void showMenu (juce::Component& at, juce::LookAndFeel* look);

    /** Copies or saves the report; nothing without a track or for ReportItem::none. */
    void run (ReportItem item);

    /** The program's name and version, and now in ISO 8601 with the zone offset. */
    orvello::ReportStamp stampNow() const;

    /** The model's measurement with its path cut to the file's name. */
    orvello::Measured shared() const;

    /** The text report's words in the current language. */
    static orvello::ReportWords reportWords();

    /** "<name> loudness<extension>" in the track file's folder. */
    juce::File suggested (juce::String const& extension) const;

    /** What writes the item's file, made now so that it holds this moment; empty for copyText
        and none. */
    FileSaver::Writer writer (ReportItem item) const;

    TrackModel& model;
    juce::Component& snapshotOf;
    korvane::appkit::ProductCard const& card;
    FileSaver saver;

private:
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

} // namespace orvello::meter
