#pragma once

#include "jobs/MasterRecords.h"
#include "measure/LoudnessReport.h"
#include "meter/app/ReportItem.h"
#include "meter/app/TrackModel.h"
#include "meter/i18n/KeptWords.h"
#include "meter/view/Pill.h"
#include "targets/Reading.h"
#include "vantrel/app/desk/Desk.h"
#include "vantrel/app/runner/Downloads.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvello::vantrel
{

/** The column at the desk's right edge with the readings of what is heard: the original or one
    master. A click on a row explains it in the text viewer, the log row shows the master's job
    log, and the copy menu copies the rows or shares the original's report. Closed, it is a narrow
    tab that opens on a click. Message thread only. */
class MeasurementsDrawer : public juce::Component,
                           public juce::TooltipClient,
                           public Desk::Listener,
                           public meter::TrackModel::Listener
{
public:
    MeasurementsDrawer(Desk& desk, meter::TrackModel& track, Downloads& downloads);
    ~MeasurementsDrawer() override;

    /** Reads the rows, title and log of what is active again and lays the drawer out. */
    void refresh();
    void showText();
    void showLog();
    juce::PopupMenu copyMenu() const;
    void chosen(int result);
    /** The title line and one "Name: value · note" line per row. */
    juce::String allRows() const;
    int rowCount() const;
    int extraLines() const;
    float rowHeight() const;
    float listHeight() const;
    juce::String tipAt(juce::Point<float> p) const;
    juce::String getTooltip() override;
    /** A row's name in the current language. */
    static juce::String rowName(Reading const& row);

    /** The seven rows of a measured file. */
    static std::vector<Reading> sourceRows(LoudnessReport const& report);
    /** One decimal of the magnitude, the minus sign when it is negative and does not read 0.0,
        then the unit; "n/a" when absent. */
    static juce::String amountWithUnit(std::optional<double> v, juce::String const& unit);
    /** "48 kHz · 24-bit · stereo"; the bit depth is left out below 1. */
    static juce::String formatWords(int bits, bool floating, int channels, double sampleRate);
    /** "m:ss.s", to the tenth rounded half up. */
    static juce::String logTime(double seconds);
    /** The copy menu's result handler, holding the drawer weakly: a result after it is gone is dropped. */
    static std::function<void(int)> answerTo(MeasurementsDrawer& drawer);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseMove(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;

    void mastersChanged() override;
    void masterMoved(int number) override;
    void activeChanged() override;
    void viewChanged() override;
    void trackChanged() override;

    std::function<void(meter::ReportItem)> onReport;
    std::function<void(juce::String const&)> copyText = [](juce::String const& text) {
        juce::SystemClipboard::copyTextToClipboard(text);
    };
    Desk& desk;
    meter::TrackModel& track;
    Downloads& downloads;
    juce::String title;
    std::optional<juce::Colour> titleInk;
    juce::Rectangle<int> titleArea;
    meter::Pill downloadPill;
    meter::Pill copyPill;
    juce::TextEditor viewer;
    std::vector<Reading> rows;
    std::vector<std::string> notes;
    int damageRow = -1;
    DamageGrade grade = DamageGrade::none;
    std::optional<DamageScore> score;
    juce::Rectangle<float> damageBarArea;
    std::vector<LogLine> log;
    int selected = -1;
    std::vector<juce::Rectangle<float>> rowAreas;
    juce::LookAndFeel* menuLook = nullptr;
    i18n::KeptWords words;

private:
    bool open() const { return desk.viewState.drawerOpen; }
    juce::String shownName(Master const& m) const;
    void paintRow(juce::Graphics& g, juce::Rectangle<float>& area, float line, juce::String const& name,
                  juce::String const& value, juce::String const& note, bool isSelected, bool isDamage);
    void showCopyMenu();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MeasurementsDrawer)
};

} // namespace orvello::vantrel
