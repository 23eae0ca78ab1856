#pragma once

#include "meter/app/TrackModel.h"
#include "meter/i18n/KeptWords.h"
#include "meter/i18n/Phrasebook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace orvello::meter
{

/** Three menu chips that choose how the track's wave is drawn: the method, the scale and the
    colouring. A choice edits only its own field of the model's wave view. */
class WaveViewBar : public juce::Component, public TrackModel::Listener, private i18n::Phrasebook::Listener
{
public:
    /** A label with a menu caret; a click shows its menu. */
    class Chip : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        Chip();

        std::function<juce::String()> label;
        std::function<void (juce::PopupMenu&)> fillMenu;
        juce::LookAndFeel* menuLook = nullptr;

        /** The label, a space and the caret in the chip's font, rounded, plus 4. */
        int chipWidth() const;

        void paint (juce::Graphics& g) override;
        void mouseEnter (const juce::MouseEvent&) override { repaint(); }
        void mouseExit (const juce::MouseEvent&) override { repaint(); }
        void mouseUp (const juce::MouseEvent& e) override;
    };

    WaveViewBar (TrackModel& model, juce::LookAndFeel* menuLook);
    ~WaveViewBar() override;

    /** Σ (chip width + 14). */
    int preferredWidth() const;

    /** The chips in order: method, scale, colour. */
    Chip& chip (int index) { return *chips[static_cast<size_t> (index)]; }

    void resized() override;
    void waveViewChanged() override { refresh(); }

private:
    void languageChanged() override { refresh(); }
    /** Lays the chips out, repaints and asks the parent to lay itself out again. */
    void refresh();
    void addChip (const char* tip, std::function<juce::String()> label, std::function<void (juce::PopupMenu&)> fill);
    /** Adds one item that sets a field of the wave view to a value, ticked when it holds it. */
    void addItem (juce::PopupMenu& menu, const juce::String& text, int WaveView::*field, int value);

    TrackModel& model;
    juce::LookAndFeel* look;
    i18n::KeptWords words;
    std::vector<std::unique_ptr<Chip>> chips;

    JUCE_DECLARE_NON_COPYABLE (WaveViewBar)
};

} // namespace orvello::meter
