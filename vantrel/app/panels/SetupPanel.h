#pragma once

#include "meter/app/TrackModel.h"
#include "meter/i18n/KeptWords.h"
#include "meter/view/Pill.h"
#include "vantrel/app/panels/AiClientsRows.h"
#include "vantrel/app/desk/Desk.h"
#include "vantrel/app/panels/Tick.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace orvello::vantrel
{

/**
    The desk's settings pop-over: a scrolling column of labelled choice pills and the pre-roll
    slider, then, when offered, the usage-data tick and the AI-client rows.

    A choice writes straight into its owner (the desk, the track model's wave view, the phrase
    book's language or the usage consent); the panel keeps no value of its own and re-reads every
    shown value whenever an owner reports a change. Message thread only.
*/
class SetupPanel final : public juce::Component,
                         private Desk::Listener,
                         private meter::TrackModel::Listener,
                         private meter::UsageConsent::Listener
{
public:
    /** One row of the column: a label key (null for none), a control (null for a divider), the
        label width, and a height of its own (0 for a labelled 40-px row). */
    struct Row
    {
        const char* label = nullptr;
        juce::Component* control = nullptr;
        int labelWidth = 0;
        int height = 0;
    };

    /** The component that holds the controls and paints the labels, dividers and value box. */
    class Body final : public juce::Component
    {
    public:
        explicit Body (SetupPanel& owner) : panel (owner) {}
        void paint (juce::Graphics& g) override { panel.paintRows (g); }

    private:
        SetupPanel& panel;
    };

    SetupPanel (Desk& desk, meter::TrackModel& track, juce::LookAndFeel* look);
    ~SetupPanel() override;

    /** Sets every pill text, the tick and the slider from their owners; writes nothing. */
    void refresh();

    /** Replaces the AI-client rows: none without a registry; an empty runner runs off the message thread. */
    void offerAiClients (std::shared_ptr<const mcpclients::Registry> registry,
                         std::function<void (std::function<void()>, std::function<void()>)> runner);

    /** Holds the usage consent (not owned; null: none) and shows its tick while one is held. */
    void offerUsage (meter::UsageConsent* consent);

    /** The height at which nothing needs scrolling. */
    int preferredHeight() const;

    /** The rows that apply now. */
    std::vector<Row> rows() const;

    /** Opens one list at a pill; the chosen item's index goes to onChosen, a dismissal does nothing. */
    void choose (meter::Pill& pill, const juce::StringArray& items, int current, const juce::Array<int>& disabled,
                 std::function<void (int)> onChosen);

    /** What a pill's list offers now: its items, the ticked one, and what choosing item i writes. */
    struct List
    {
        juce::StringArray items;
        int current = 0;
        std::function<void (int)> write;
    };
    List listOf (const meter::Pill& pill);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void paintRows (juce::Graphics& g);

    Desk& desk;
    meter::TrackModel& track;
    juce::LookAndFeel* look;

    meter::Pill methodPill, channelsPill, scalePill, colourPill, onSwitchPill, scrollPill, grScalePill, lanesPill;
    juce::Slider preRoll { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    meter::Pill languagePill;
    Tick usageTick { {} };
    meter::UsageConsent* consent = nullptr;
    std::unique_ptr<AiClientsRows> aiClients;
    Body body { *this };
    juce::Viewport viewport;

    struct Label
    {
        juce::String text;
        juce::Rectangle<int> area;
    };
    std::vector<Label> labels;
    std::vector<juce::Rectangle<int>> dividers;
    juce::Rectangle<int> valueBox;

    i18n::KeptWords words;

private:
    void viewChanged() override { refresh(); }
    void waveViewChanged() override { refresh(); }
    void consentChanged (bool allowed) override { usageTick.setOn (allowed); }

    JUCE_DECLARE_NON_COPYABLE (SetupPanel)
};

} // namespace orvello::vantrel
