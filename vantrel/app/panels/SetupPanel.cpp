/*
 * Shows the settings as a scrolling column of labelled rows, and writes each choice straight into
 * the desk, the track's wave view, the usage consent or the phrasebook. No setting is stored here:
 * refresh() reads the models into the controls, and a click builds its list anew from them. One
 * row table drives both the height asked for and the layout, so the two must be changed together.
 * resized() leaves behind the label, divider and value areas that paintRows() draws later, so it
 * has to run after a change of language, size or rows.
 */
#include "vantrel/app/panels/SetupPanel.h"

#include "measure/picture/Theme.h"
#include "meter/i18n/Languages.h"
#include "meter/view/Popups.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace orvello::vantrel
{

namespace theme = meter::theme;

namespace
{

const juce::Colour kInk { 0xff9778ff };

// Looks the key up at each call, so the text is in the language of that moment; a kept result goes
// stale when the language changes.
juce::String phrase (std::string_view key) { return i18n::Phrasebook::shared().text (key); }

// Only mono is a phrase; the two pair names read the same in every language. An unknown number
// gives an empty text, which leaves the pill blank.
juce::String channelsWords (int channels)
{
    switch (channels)
    {
        case 0: return phrase ("mono");
        case 1: return "L / R";
        case 2: return "M / S";
        default: return {};
    }
}

// Turns decibels back into the list position that listOf() writes as i * 6: 12 gives 2, and 2 * 6
// is 12 again. Any value but 6, 12 and 18 lands on 0, the automatic entry.
int grScaleIndex (int dB) { return dB == 18 ? 3 : (dB == 12 ? 2 : (dB == 6 ? 1 : 0)); }

/** The labels' font. */
juce::Font labelFont() { return theme::font (15.0f, 0); }

/** Room kept between a label and its control: a long label wrapping beside its pill must not
    look as if it ran into it. */
constexpr int kLabelGap = 18;

/** The narrowest a control is made to leave room for a long label. */
constexpr int kLeastControl = 150;

} // namespace

// Keeps references to the desk and the track, which must outlive the panel because the destructor
// still deregisters from them. The look is a plain pointer, handed to each menu.
SetupPanel::SetupPanel (Desk& theDesk, meter::TrackModel& theTrack, juce::LookAndFeel* theLook)
    : desk (theDesk), track (theTrack), look (theLook), methodPill ({}, kInk), channelsPill ({}, kInk), scalePill ({}, kInk),
      colourPill ({}, kInk), onSwitchPill ({}, kInk), scrollPill ({}, kInk), grScalePill ({}, kInk), lanesPill ({}, kInk),
      languagePill ({}, kInk)
{
    // The pills are children of the body, not of the panel, so they scroll with the rows.
    for (auto* pill : { &methodPill, &channelsPill, &scalePill, &colourPill, &onSwitchPill, &scrollPill, &grScalePill, &lanesPill, &languagePill })
    {
        pill->setCaret (true);
        body.addAndMakeVisible (*pill);
    }

    words.tip (methodPill, "waveMethodTip");
    words.tip (channelsPill, "channelsTip");
    words.tip (scalePill, "scaleTip");
    words.tip (colourPill, "colourTip");
    words.tip (grScalePill, "grScaleTip");
    words.tip (lanesPill, "lanesTip");
    words.tip (onSwitchPill, "onSwitchTip");
    words.tip (scrollPill, "scrollTip");
    words.tip (languagePill, "languageTip");
    words.tip (usageTick, "usageDataTip");

    // Consent is looked at when the tick changes, not here, since offerUsage() can set, replace or
    // clear it at any later time.
    usageTick.onChange = [this] (bool on) {
        if (consent != nullptr)
            consent->setAllowed (on);
    };

    // The list is built at the click, so its words and its current entry match the models then.
    // The lambda keeps the pill's address, which holds because the pills are members.
    for (auto* pill : { &methodPill, &channelsPill, &scalePill, &colourPill, &grScalePill, &lanesPill, &onSwitchPill, &scrollPill, &languagePill })
        pill->onClick = [this, pill] {
            auto list = listOf (*pill);
            choose (*pill, list.items, list.current, {}, std::move (list.write));
        };

    preRoll.setRange (0.0, 15.0, 1.0);
    preRoll.setColour (juce::Slider::trackColourId, theme::kAccent.withAlpha (0.6f));
    preRoll.setColour (juce::Slider::backgroundColourId, theme::kEdge);
    preRoll.setColour (juce::Slider::thumbColourId, theme::kAccent);
    words.tip (preRoll, "preRollTip");
    // The slider works in doubles; rounding gives the desk whole seconds from 0 to 15.
    preRoll.onValueChange = [this] { desk.setPreRoll (static_cast<int> (std::lround (preRoll.getValue()))); };
    body.addAndMakeVisible (preRoll);

    // The false keeps ownership of the body here: it is a member, and the viewport must not delete
    // it.
    viewport.setViewedComponent (&body, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (8);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, theme::kMuted.withAlpha (0.4f));
    addAndMakeVisible (viewport);

    desk.listeners.add (this);
    track.addListener (this);
    // Kept after every tooltip's action, so a change of language re-texts those first.
    words.add ([this] {
        refresh();
        resized();
    });
    refresh();
}

// Deregisters from everything the panel listens to, so none of them calls into a destroyed object.
// A consent still set must therefore be alive here; offerUsage() with null lets go of it earlier.
SetupPanel::~SetupPanel()
{
    if (consent != nullptr)
        consent->removeListener (this);
    desk.listeners.remove (this);
    track.removeListener (this);
}

// Copies the models' state into the controls and repaints, without laying anything out. Where a
// label's words may have changed, resized() has to follow, as it does after a change of language.
void SetupPanel::refresh()
{
    const auto& wave = track.waveView();
    const auto view = desk.view();

    methodPill.setText (meter::waveMethodWords (wave.method));
    scalePill.setText (meter::waveScaleWords (wave.scale));
    colourPill.setText (phrase (wave.colour != 0 ? "colourOne" : "colourSpectrum"));
    channelsPill.setText (channelsWords (wave.channels));
    onSwitchPill.setText (phrase (view.onSwitch == Desk::OnSwitch::cue ? "jumpToCue" : "follow"));
    scrollPill.setText (phrase (desk.scroll == Desk::Scroll::smooth ? "scrollSmooth" : "scrollPages"));
    grScalePill.setText (view.grScaleDb == 0 ? phrase ("grScaleAuto") : juce::String (view.grScaleDb) + " dB");
    lanesPill.setText (phrase (view.onOriginal == Desk::OnOriginal::lastMaster ? "lanesLastMaster" : "lanesEmpty"));
    languagePill.setText (i18n::Languages::ownName (i18n::Phrasebook::shared().language()));

    usageTick.label = phrase ("rowUsageData");
    usageTick.repaint();
    if (consent != nullptr)
        usageTick.setOn (consent->answer() == meter::UsageConsent::Answer::yes);

    // Sent silently, as a notification would run onValueChange and write the value just read back
    // into the desk.
    preRoll.setValue (view.preRollSeconds, juce::dontSendNotification);

    if (aiClients != nullptr)
        aiClients->repaint();
    body.repaint();
    repaint();
}

// Replaces the rows for the AI clients, or takes them away when the registry is null. The panel's
// own size stays; the body grows or shrinks by 163 px (a 17 px divider, 140 px of rows and a 6 px
// gap) and scrolls.
void SetupPanel::offerAiClients (std::shared_ptr<const mcpclients::Registry> registry,
                                 std::function<void (std::function<void()>, std::function<void()>)> runner)
{
    // Destroying the old rows also takes them out of the body, so two sets are never shown at
    // once.
    aiClients.reset();
    if (registry != nullptr)
    {
        aiClients = std::make_unique<AiClientsRows> (std::move (registry), std::move (runner));
        body.addAndMakeVisible (*aiClients);
    }
    resized();
}

// Swaps the consent, which stays owned by the caller. The old one is left before the pointer
// changes, so the panel listens to one at most, and offering the same one twice is harmless.
void SetupPanel::offerUsage (meter::UsageConsent* newConsent)
{
    if (consent != nullptr)
        consent->removeListener (this);
    consent = newConsent;

    if (consent != nullptr)
    {
        consent->addListener (this);
        usageTick.setOn (consent->answer() == meter::UsageConsent::Answer::yes);
        body.addAndMakeVisible (usageTick);
    }
    else
    {
        // The tick is a member and lives on, and rows() no longer lists it; left in the body it
        // would stay visible at its old place.
        body.removeChildComponent (&usageTick);
    }
    resized();
}

// The rows from top to bottom: phrase key, control, least label width, own height. An entry
// without a control is a divider; height 0 means a 40 px row with a label, and a positive height
// means a control across the full width without one. Rows with equal label width (92 or 196) line
// up with each other.
std::vector<SetupPanel::Row> SetupPanel::rows() const
{
    // The table is also needed by the const preferredHeight(), yet resized() must move the
    // controls through it, hence the cast.
    auto* self = const_cast<SetupPanel*> (this);
    std::vector<Row> made {
        { "rowLanguage", &self->languagePill, 92, 0 },
        {},
        { "rowWaveMethod", &self->methodPill, 196, 0 },
        { "rowChannels", &self->channelsPill, 196, 0 },
        { "rowScale", &self->scalePill, 196, 0 },
        { "rowColour", &self->colourPill, 196, 0 },
        { "rowGrScale", &self->grScalePill, 196, 0 },
        { "rowLanesOriginal", &self->lanesPill, 196, 0 },
        {},
        { "rowOnSwitch", &self->onSwitchPill, 92, 0 },
        { "rowPreRoll", &self->preRoll, 92, 0 },
        { "rowScroll", &self->scrollPill, 92, 0 },
    };
    if (consent != nullptr)
    {
        made.push_back ({});
        made.push_back ({ nullptr, &self->usageTick, 0, 40 });
    }
    if (aiClients != nullptr)
    {
        made.push_back ({});
        made.push_back ({ nullptr, aiClients.get(), 0, 140 });
    }
    return made;
}

// The height at which nothing has to scroll. Each step mirrors one in resized(): a divider takes 4
// + 1 + 12 = 17, a labelled row 40 + 6 = 46. Without consent and AI clients that is 26 + 10 * 46 +
// 2 * 17 = 520.
int SetupPanel::preferredHeight() const
{
    // Four margins of 8, two around the viewport and two inside the body, less the 6 px gap that
    // the last row does without.
    int height = 26;
    for (const auto& row : rows())
    {
        if (row.control == nullptr)
            height += 17;
        else if (row.height <= 0)
            height += 46;
        else
            height += row.height + 6;
    }
    return height;
}

void SetupPanel::resized()
{
    labels.clear();
    dividers.clear();

    const int w = getWidth();
    const int h = getHeight();
    viewport.setBounds (0, 8, std::max (w - 6, 0), std::max (h - 16, 0));
    // The viewport is w - 6 wide and its scroll bar 8, so a body of w - 14 fits beside the bar.
    // The height drops the 16 px that the viewport's own margins take.
    body.setSize (std::max (w - 14, 0), std::max (preferredHeight() - 16, 0));

    // The labels of one width share it: that width, or as wide as the longest of them is in
    // this language, up to what leaves the control kLeastControl; a longer label wraps onto a
    // second line of its 40 px row.
    const auto laidRows = rows();
    std::map<int, int> labelWidths;
    for (const auto& row : laidRows)
        if (row.control != nullptr && row.height <= 0 && row.label != nullptr)
        {
            const int needed = static_cast<int> (std::ceil (labelFont().getStringWidthFloat (phrase (row.label)))) + kLabelGap;
            const int widest = std::max (row.labelWidth, w - 44 - kLeastControl);
            auto& width = labelWidths[row.labelWidth];
            // A new map entry starts at 0 and is raised row by row. With w = 400 the cap is 400 -
            // 44 - 150 = 206: a text 120.3 px wide needs 121 + 18 = 139 and gets it, while one of
            // 230 px is cut to 206 and wraps.
            width = std::max ({ width, row.labelWidth, std::min (needed, widest) });
        }

    int y = 8;
    // The height still free; each step takes no more than is left. For a preferred height of 520
    // the body is 504 and n starts at 488, while the rows sum to 494, so just the last gap is cut.
    int n = body.getHeight() - 16;
    for (const auto& row : laidRows)
    {
        if (row.control == nullptr)
        {
            y += std::min (n, 4);
            n -= std::min (n, 4);
            const int line = n > 0 ? 1 : n;
            dividers.push_back ({ 22, y, w - 44, line });
            y += line;
            n -= line;
            y += std::min (n, 12);
            n -= std::min (n, 12);
            continue;
        }

        if (row.height > 0)
        {
            const int height = std::min (row.height, n);
            row.control->setBounds (22, y, w - 44, height);
            y += height;
            n -= height;
        }
        else
        {
            const int o = std::min (n, 40);
            const int lw = std::min (w - 44, labelWidths[row.labelWidth]);
            labels.push_back ({ phrase (row.label), { 22, y, std::max (lw - kLabelGap, 0), o } });

            if (row.control == &preRoll)
            {
                const int m = std::min (w - 44 - lw, 40);
                // The slider's row ends in a box of up to 40 px for the seconds, which paintRows()
                // fills; the slider gets what remains between label and box.
                valueBox = { w - 22 - m, y, m, o };
                preRoll.setBounds (22 + lw, y + 6, std::max (w - 44 - lw - m, 0), std::max (o - 12, 0));
            }
            else
            {
                row.control->setBounds (22 + lw, y + (o - 36) / 2, w - 44 - lw, 36);
            }
            y += o;
            n -= o;
        }
        y += std::min (n, 6);
        n -= std::min (n, 6);
    }
    // Labels and dividers are painted, not components, so new words at unchanged bounds would not
    // show without this.
    body.repaint();
}

// Each showing starts at the top and has the AI clients' rows refreshed; hiding does nothing.
void SetupPanel::visibilityChanged()
{
    if (! isVisible())
        return;
    viewport.setViewPosition (0, 0);
    if (aiClients != nullptr)
        aiClients->refresh();
}

void SetupPanel::paint (juce::Graphics& g)
{
    // The half pixel inset puts the 1 px outline, which is drawn centred on its path, onto whole
    // pixels.
    const auto area = juce::Rectangle<float> (0.5f, 0.5f, static_cast<float> (std::max (getWidth() - 1, 0)),
                                              static_cast<float> (std::max (getHeight() - 1, 0)));
    g.setColour (theme::kPanel);
    g.fillRoundedRectangle (area, 14.0f);
    g.setColour (theme::kAccent.withAlpha (0.55f));
    g.drawRoundedRectangle (area, 14.0f, 1.0f);
}

// Draws in the body's coordinates from the areas resized() left. Labels may take two lines and are
// not squeezed, which suits the widths measured there. The seconds are read from the desk now, so
// a repaint is enough to update them.
void SetupPanel::paintRows (juce::Graphics& g)
{
    g.setFont (labelFont());
    g.setColour (theme::kMuted);
    for (const auto& label : labels)
        g.drawFittedText (label.text, label.area, juce::Justification::centredLeft, 2, 1.0f);

    g.setColour (theme::kEdge.brighter (0.3f));
    for (const auto& divider : dividers)
        g.fillRect (divider);

    g.setColour (theme::kText);
    g.drawText (i18n::Phrasebook::shared().textWith ("preRollSeconds", desk.view().preRollSeconds), valueBox,
                juce::Justification::centredRight, false);
}

// Gives a pill's entries, the position of the current one and the action that takes a chosen
// position. Entry order is therefore part of the meaning: moving an entry means moving its
// counterpart in the tick and in the write.
SetupPanel::List SetupPanel::listOf (const meter::Pill& pill)
{
    const auto& wave = track.waveView();
    const auto view = desk.view();
    // Turns a setter for one field into a full write. The wave view is read again at the moment of
    // choice, so changes made to other fields while the menu was open are kept.
    const auto waveWrite = [this] (std::function<void (meter::WaveView&, int)> write) {
        return [this, write = std::move (write)] (int i) {
            auto changed = track.waveView();
            write (changed, i);
            track.setWaveView (changed);
        };
    };

    if (&pill == &methodPill)
        return { { phrase ("wavePeaks"), phrase ("waveEnvelope"), phrase ("wavePeaksRms"), phrase ("waveEnvelopeRms") },
                 wave.method >= 1 && wave.method <= 3 ? wave.method : 0,
                 waveWrite ([] (meter::WaveView& v, int i) { v.method = meter::WaveViewLists::kMethods[i]; }) };
    if (&pill == &channelsPill)
        return { { phrase ("mono"), "L / R", "M / S" }, wave.channels == 2 ? 2 : (wave.channels == 1 ? 1 : 0),
                 waveWrite ([] (meter::WaveView& v, int i) { v.channels = meter::WaveViewLists::kChannels[i]; }) };
    // Two phrases and four floors make positions 0 to 5, the range the check below accepts; a
    // scale outside it ticks the first entry.
    if (&pill == &scalePill)
    {
        juce::StringArray items { phrase ("scaleWhole"), phrase ("scaleHalf") };
        for (const int floor : { 12, 24, 48, 60 })
            items.add (i18n::Phrasebook::shared().textWith ("scaleDbFrom", floor));
        return { items, wave.scale >= 1 && wave.scale <= 5 ? wave.scale : 0,
                 waveWrite ([] (meter::WaveView& v, int i) { v.scale = meter::WaveViewLists::kScales[i]; }) };
    }
    if (&pill == &colourPill)
        return { { phrase ("colourSpectrum"), phrase ("colourOne") }, wave.colour == 1 ? 1 : 0,
                 waveWrite ([] (meter::WaveView& v, int i) { v.colour = i; }) };
    if (&pill == &grScalePill)
        return { { phrase ("grScaleAuto"), "6 dB", "12 dB", "18 dB" }, grScaleIndex (view.grScaleDb),
                 [this] (int i) { desk.setGrScale (i * 6); } };
    if (&pill == &lanesPill)
        return { { phrase ("lanesEmpty"), phrase ("lanesLastMaster") }, view.onOriginal == Desk::OnOriginal::lastMaster ? 1 : 0,
                 [this] (int i) { desk.setOnOriginal (i == 1 ? Desk::OnOriginal::lastMaster : Desk::OnOriginal::empty); } };
    if (&pill == &onSwitchPill)
        return { { phrase ("follow"), phrase ("jumpToCue") }, view.onSwitch == Desk::OnSwitch::cue ? 1 : 0,
                 [this] (int i) { desk.setOnSwitch (i == 1 ? Desk::OnSwitch::cue : Desk::OnSwitch::follow); } };
    if (&pill == &scrollPill)
        return { { phrase ("scrollPages"), phrase ("scrollSmooth") }, desk.scroll == Desk::Scroll::smooth ? 1 : 0,
                 [this] (int i) { desk.setScroll (i == 1 ? Desk::Scroll::smooth : Desk::Scroll::pages); } };

    // Reached by every pill not matched above, so a new pill needs its own case before this one.
    List languages;
    const auto& all = i18n::Languages::all();
    for (size_t i = 0; i < all.size(); ++i)
    {
        languages.items.add (i18n::Languages::ownName (all[i]));
        if (all[i] == i18n::Phrasebook::shared().language())
            languages.current = static_cast<int> (i);
    }
    // Needs nothing from the panel. The position is checked against the list as it stands at the
    // choice.
    languages.write = [] (int i) {
        const auto& choices = i18n::Languages::all();
        if (i >= 0 && i < static_cast<int> (choices.size()))
            i18n::Phrasebook::shared().setLanguage (choices[static_cast<size_t> (i)]);
    };
    return languages;
}

// Shows the entries as a menu under the pill and returns before the user has chosen; the action
// runs later with a position counted from 0.
void SetupPanel::choose (meter::Pill& pill, const juce::StringArray& items, int current, const juce::Array<int>& disabled,
                         std::function<void (int)> onChosen)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (look);
    // Menu ids start at 1 because JUCE reports 0 for a dismissed menu: the third entry has id 3
    // and arrives at onChosen as 2.
    for (int i = 0; i < items.size(); ++i)
        menu.addItem (i + 1, items[i], ! disabled.contains (i), i == current);

    // The panel can be destroyed while the menu is open, and the actions use it through a plain
    // pointer; the safe pointer turns null then and the choice is dropped.
    popups::show (menu, juce::PopupMenu::Options().withTargetComponent (&pill).withMinimumWidth (pill.getWidth()),
                  [panel = juce::Component::SafePointer<SetupPanel> (this), onChosen = std::move (onChosen)] (int result) {
                      if (panel == nullptr || result < 1 || ! onChosen)
                          return;
                      onChosen (result - 1);
                  });
}

} // namespace orvello::vantrel
