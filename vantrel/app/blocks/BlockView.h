#pragma once

#include "measure/picture/PlotPainter.h"
#include "meter/app/TrackModel.h"
#include "vantrel/app/blocks/BarGlide.h"
#include "vantrel/app/blocks/BlockColumn.h"
#include "vantrel/app/blocks/DeltaPainter.h"
#include "vantrel/app/desk/Desk.h"
#include "vantrel/app/desk/Gestures.h"
#include "vantrel/app/blocks/LaneFacts.h"
#include "vantrel/app/blocks/PlotImage.h"
#include "vantrel/app/OneShot.h"
#include "vantrel/app/runner/MasterRunner.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <string>
#include <optional>
#include <utility>
#include <vector>

namespace orvello::vantrel
{

class Downloads;

/**
    One row of the block stack: the original (number 0) or one master. On the left the facts
    column with the stick in the target's ink; on the right the body: the wave with the master's
    loudness lines and in-block panes, the progress of a master being made, or why it was not
    made; along the body's top the overlay strip with the badge, the notes mark, the kept-gentler
    words and the round controls. Its bodyOf, xAt and secondsAt are the desk's one time axis.

    Clicks choose the master heard, drags pan the span or seek on the playhead line, the wheel
    and pinch zoom, the menu adds or shows notes, fits, hides and deletes. Message thread only.
*/
class BlockView : public juce::Component, public juce::TooltipClient, public juce::Timer
{
public:
    /** What the block asks of the desk's download service; an unset hook is skipped and an
        unset `offered` offers nothing. */
    struct Offer
    {
        std::function<bool(int number)> offered;
        std::function<juce::String(int number)> words;
        std::function<void(int number)> download;
        /** Adds the download item and the format menu of a master to a menu. */
        std::function<void(juce::PopupMenu& menu, int number)> addTo;
    };

    /** The round controls of a block, 24 × 24 each; empty when absent. */
    struct Controls
    {
        juce::Rectangle<float> menu;
        juce::Rectangle<float> download;
        juce::Rectangle<float> wave;
    };

    /** Where the loudness lines and their labels go in a plot. */
    struct Lines
    {
        std::vector<float> ceilings; ///< one y a row
        bool hasTarget = false;
        float target = 0;            ///< the target line's y
        juce::Rectangle<float> ceilingLabel;
        juce::Rectangle<float> targetLabel;
        juce::String ceilingText;    ///< "TP −1.0"
        juce::String targetText;     ///< "target −14.0"
    };

    /** The in-block lane-info areas of the column: gain reduction, then delta. */
    using Infos = std::pair<juce::Rectangle<float>, juce::Rectangle<float>>;

    std::function<void(double seconds)> onSeek;
    std::function<void(int number, bool add)> onNotes;
    std::function<void(int number)> onFit;
    /** The download service's hooks, set by the stack. */
    Offer offer;
    /** Seconds on a monotonic clock; tests may set their own. */
    std::function<double()> clock;

    BlockView(int number, Desk& desk, meter::TrackModel& track, MasterRunner& runner, juce::LookAndFeel* look);
    /** A block whose download offer is the desk's download service; it must outlive the block. */
    BlockView(int number, Desk& desk, meter::TrackModel& track, MasterRunner& runner, Downloads& downloads,
              juce::LookAndFeel* look);
    ~BlockView() override;

    int numberOf() const noexcept { return number; }

    void paint(juce::Graphics& g) override;

    /** The master moved: the glide follows its progress, and the timer runs while it is worked on. */
    void progressMoved();
    /** The span moved: only the body is painted again. */
    void spanMoved();
    /** The notes or the block's look changed. */
    void markChanged();

    void setTierCap(std::optional<BlockColumn::Tier> cap);
    /** The facts tier for the block's height and panes, no finer than the cap. */
    BlockColumn::Tier tier() const;

    /** The width in device pixels that the wave was last drawn for. */
    int wavePixels() const { return painter.wavePixels(); }
    /** How many times the block painted its plot anew rather than from its kept picture. */
    int plotPaints() const { return plotImage.paints(); }
    /** The wave's channel columns are still being read. */
    bool wavesFilling() const { return painter.isBusy(); }

    // Hit areas of the last paint
    Controls controls() const { return {menuButton, downloadButton, waveButton}; }
    juce::Rectangle<float> notesArea() const { return notesMark; }
    juce::Rectangle<float> chipArea() const { return damageChip; }
    juce::Rectangle<float> swapArea() const { return swapPill; }
    /** The fill width and percent of the last painted progress; −1 before any. */
    std::pair<int, int> lastProgress() const { return {lastPixels, lastPercent}; }
    /** The words of the last painted progress; empty before any. */
    juce::String const& lastProgressWords() const { return lastWords; }

    /** The download hooks over the download service; it must outlive whoever holds them. */
    static Offer offerOf(Downloads& downloads);

    // The time axis and geometry, on a block's local rectangle
    static juce::Rectangle<float> bodyOf(juce::Rectangle<float> r);
    static juce::Rectangle<float> columnOf(juce::Rectangle<float> r);
    static juce::Path stickOf(juce::Rectangle<float> r, bool active);
    /** The stick's vertical bar, and whether the stick shows at all. */
    static std::pair<juce::Rectangle<float>, bool> stripeOf(juce::Rectangle<float> r, bool active);
    static double secondsAt(float x, juce::Rectangle<float> body, Desk const& desk, double length);
    static float xAt(double seconds, juce::Rectangle<float> body, Desk const& desk, double length);
    static Infos infosOf(juce::Rectangle<float> r, Desk::Cuts cuts);
    static BlockColumn::Tier tierOf(juce::Rectangle<float> r, Desk::Cuts cuts, bool master);
    /** The controls of a body with or without a download offer. */
    static Controls controlsOf(juce::Rectangle<float> body, bool offered);
    /** The control group's background; empty without controls. */
    static juce::Rectangle<float> groupOf(Controls const& c);
    /** The y of a ceiling in a row under a wave scale. */
    static float ceilingY(juce::Rectangle<float> row, double ceilingDbtp, int scale);
    /** The lines of a plot: its rows, the master's lines, the scale, the block's right edge and
        the control group's background. */
    static Lines linesOf(juce::Rectangle<float> plot, std::vector<juce::Rectangle<float>> const& rows,
                         MasterLines const& lines, int scale, float blockRight, juce::Rectangle<float> group);
    /** The sweep's x at a time in milliseconds. */
    static float sweepX(double ms, juce::Rectangle<float> body);
    /** The words of a master's progress; once the source's shared measurement is done
        (`sourceMeasured`), a job's first steps no longer say that the source is measured. */
    static juce::String progressWords(Master const& m, double value, bool sourceMeasured = false);
    static juce::String afterWords(Master const& m);
    static juce::String swapWords(Master const& m);
    /** The words of a progress stage; empty for stages without words. */
    static juce::String stageWords(Stage stage);
    /** The shown progress of a master without a glide. */
    static double progressOf(Master const& m);
    static bool starting(Master const& m);
    static bool working(Master const& m) { return m.state < code(MasterState::done); }

    // Pointer, menu and tooltips
    bool onLine(juce::Point<float> p) const;
    void mouseMove(juce::MouseEvent const& e) override;
    void mouseDown(juce::MouseEvent const& e) override;
    void mouseDrag(juce::MouseEvent const& e) override;
    void mouseUp(juce::MouseEvent const& e) override;
    void mouseWheelMove(juce::MouseEvent const& e, juce::MouseWheelDetails const& wheel) override;
    void mouseMagnify(juce::MouseEvent const& e, float scale) override;
    void showMenu(juce::Rectangle<int> screenArea);
    juce::PopupMenu menu();
    juce::String getTooltip() override;
    juce::String tipAt(juce::Point<float> p) const;
    static juce::String damageTip(Master const& m);

    void timerCallback() override;

private:
    /** What a block shows of its master beside the progress: a change repaints the whole block. */
    struct Look
    {
        int state = code(MasterState::waiting);
        std::uint64_t job = 0;
        bool facts = false, measured = false, settled = false, swap = false, refused = false, after = false;
        int damage = 0;
        int held = code(MasterHold::none);
        double odg = 0;
        std::string failure;
        juce::String file;
        bool operator==(Look const&) const = default;
    };
    static Look lookOf(Master const& m);
    /** Where the after-work strip of a wave rectangle paints. */
    static juce::Rectangle<float> runningArea(juce::Rectangle<float> wave);
    /** Repaints the parts of a working master's body that moved since they were last asked for:
        the edge of the fill, the words, the sweep and the walk marker. */
    void repaintProgress(juce::Rectangle<float> body, Master const& m, bool reported);

    Master const* master() const;
    bool sweeping() const;
    void follow(double now);
    void tickWhileWorking();
    double clockSeconds() const;
    double valueOf(Master const& m) const;
    LoudnessReport const* report() const;
    meter::SampleSource const* samplesOf() const;
    double trackSeconds() const;
    bool active() const;
    bool waveOn() const;
    juce::String title() const;
    BlockColumn::Facts columnFacts() const;
    void paintInfos(juce::Graphics& g);
    void placeControls(juce::Rectangle<float> body);
    juce::Rectangle<float> controlsPill() const;
    void paintBody(juce::Graphics& g, juce::Rectangle<float> body);
    void paintOverlay(juce::Graphics& g, juce::Rectangle<float> strip);
    void paintProgress(juce::Graphics& g, juce::Rectangle<float> body, Master const& m);
    void paintWave(juce::Graphics& g, juce::Rectangle<float> body);
    void paintLines(juce::Graphics& g, juce::Rectangle<float> plot, LoudnessReport const& report);
    void paintRunning(juce::Graphics& g, juce::Rectangle<float> wave, Master const& m);
    void paintGr(juce::Graphics& g, juce::Rectangle<float> pane, Master const& m, LoudnessReport const& report);
    void paintDelta(juce::Graphics& g, juce::Rectangle<float> pane, Master const& m);
    void fillOn();
    static juce::Font progressFont();

    int number = 0;
    Desk& desk;
    meter::TrackModel& track;
    MasterRunner& runner;
    juce::LookAndFeel* look = nullptr;
    meter::PlotPainter painter{meter::PlotPainter::Playhead::hidden, meter::PlotPainter::Frame::bare};
    PlotImage plotImage;
    DeltaPainter deltaPainter;
    lanefacts::DeltaMemo deltaMemo;
    LoudnessReport const* lastReport = nullptr;
    std::size_t lastCurves = 0;
    meter::SampleSource const* lastSamples = nullptr;
    /** The repaint that fillOn asked for, 40 ms on; it ends with the view. */
    OneShot fill{[this] { repaint(); }};
    juce::Rectangle<float> menuButton, downloadButton, waveButton, notesMark, damageChip;
    juce::Rectangle<float> swapPill;
    gestures::Pan pan;
    bool draggingLine = false;
    std::optional<BlockColumn::Tier> tierCap;
    BarGlide glide;
    int lastPixels = -1;
    int lastPercent = -1;
    juce::String lastWords;
    /** The source's shared measurement is done. */
    bool sourceMeasured() const;
    std::optional<Look> shownLook;
    int shownPixels = -1;
    juce::String shownWords;
    std::optional<float> shownSweep, shownWalk;
};

} // namespace orvello::vantrel
