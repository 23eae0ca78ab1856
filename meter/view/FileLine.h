#pragma once

#include "meter/app/TrackModel.h"
#include "meter/i18n/KeptWords.h"
#include "meter/view/GlyphButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvello::meter
{

/** One row naming the file the program holds: an open button, the file's name (with a menu caret
    when a name menu is offered) and, when wanted, its form (rate, channels, length). It reads the
    track model only. Destroy it before the model. */
class FileLine : public juce::Component, public TrackModel::Listener
{
public:
    /** The line's three areas in its own coordinates. */
    struct Areas
    {
        juce::Rectangle<float> name, caret, form;
    };

    explicit FileLine (TrackModel& model);
    ~FileLine() override;

    /** Opens a file. */
    std::function<void()> onOpen;
    /** Opens the file-name menu below the area given in screen coordinates. While set, the line
        keeps room for a caret after the name and clicks on the name go here. */
    std::function<void (juce::Rectangle<int>)> onNameMenu;

    /** "Measuring x…" while a file is measured, else the held track's file name, else empty. */
    static juce::String nameOf (const TrackModel& model);
    /** Rate, channels and length joined by "  ·  "; empty without a track or while measuring. */
    static juce::String formOf (const TrackModel& model);

    /** The width of "  ·  " and the form in the form's font; 0 for an empty form. */
    static float formWidth (const juce::String& form);
    /** "  ·  ", between the name and the form and between the form's parts. */
    static const juce::String& separator();
    /** The name menu's caret: a muted triangle, 9 px wide and 5 high, pointing down. */
    static void fillCaret (juce::Graphics& g, juce::Point<float> centre);

    void setShowsForm (bool shows);
    bool showsForm() const { return shows; }

    Areas layout() const;
    int preferredWidth() const;
    /** The name menu's hit area: the name and caret areas together, in whole pixels. */
    juce::Rectangle<int> nameArea() const;

    GlyphButton& openButton() { return open; }

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& e) override;

    void trackChanged() override { repaint(); }
    void measuringChanged() override { repaint(); }

private:
    juce::String shownForm() const;

    TrackModel& model;
    GlyphButton open { GlyphButton::folder, {} };
    bool shows = true;
    i18n::KeptWords words;

    JUCE_DECLARE_NON_COPYABLE (FileLine)
};

/** Fills an empty screen with an invitation to open a file, or with the file being measured.
    It takes no drops itself; a click asks its owner to choose a file. Destroy it before the
    model. */
class DropZone : public juce::Component, public TrackModel::Listener
{
public:
    explicit DropZone (TrackModel& model);
    ~DropZone() override;

    /** Called for a click while nothing is being measured. */
    std::function<void()> onChoose;

    /** The formats line, the same in every language: the formats this build reads, by their
        short names, joined with middle dots. */
    static const juce::String& formatsLine();

    /** Where a zone of these bounds draws its glyph and its lines, in the same coordinates:
        a band as wide as the zone, centred in its height. Empty for an empty zone. */
    static juce::Rectangle<int> invitation (juce::Rectangle<int> bounds);

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void mouseUp (const juce::MouseEvent& e) override;

    void measuringChanged() override { repaint(); }

    /** Paints as if the pointer were over the zone (or not); for pictures. */
    void paintAs (juce::Graphics& g, bool hovered);

private:
    TrackModel& model;

    JUCE_DECLARE_NON_COPYABLE (DropZone)
};

} // namespace orvello::meter
