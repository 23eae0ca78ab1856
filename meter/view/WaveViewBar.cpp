/*
 * Builds a row of three text chips, each showing one field of the model's WaveView and opening a
 * menu that changes it. A chip holds functions rather than text: its label is read from the model
 * whenever it is measured or painted, and its menu is filled at each click. A choice goes through
 * addItem to the model, and the bar keeps no copy of the view.
 */
#include "meter/view/WaveViewBar.h"

#include "measure/picture/Theme.h"
#include "meter/view/Caret.h"
#include "meter/view/Popups.h"

#include <algorithm>
#include <cmath>

namespace orvello::meter
{
namespace
{

juce::Font chipFont() { return theme::font (12.5f, juce::Font::plain); }

constexpr int kGap = 14;

} // namespace

WaveViewBar::Chip::Chip()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

int WaveViewBar::Chip::chipWidth() const
{
    const auto text = label ? label() : juce::String();
    return static_cast<int> (std::lround (caret::widthAfter (chipFont(), text, 1))) + 4;
}

void WaveViewBar::Chip::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
        return;
    g.setFont (chipFont());
    g.setColour (isMouseOver() ? juce::Colours::white : theme::kMuted);
    caret::drawWithWords (g, label ? label() : juce::String(), 1, bounds, juce::Justification::centredLeft, false);
}

void WaveViewBar::Chip::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mouseWasClicked())
        return;
    juce::PopupMenu menu;
    // The menu is made anew for each click, so its tick shows the value held at that moment.
    menu.setLookAndFeel (menuLook);
    if (fillMenu)
        fillMenu (menu);
    popups::show (menu, juce::PopupMenu::Options().withTargetComponent (this), {});
}

WaveViewBar::WaveViewBar (TrackModel& observed, juce::LookAndFeel* menuLook) : model (observed), look (menuLook)
{
    addChip (
        "waveMethodTip", [this] { return waveMethodWords (model.waveView().method); },
        [this] (juce::PopupMenu& menu) {
            for (const int method : WaveViewLists::kMethods)
                addItem (menu, waveMethodWords (method), &WaveView::method, method);
        });
    addChip (
        "scaleTip", [this] { return waveScaleWords (model.waveView().scale); },
        [this] (juce::PopupMenu& menu) {
            for (const int scale : WaveViewLists::kScales)
                addItem (menu, waveScaleWords (scale), &WaveView::scale, scale);
        });
    // The chip's functions outlive this constructor, so they capture this local helper by copy.
    const auto colourWords = [] (int colour) {
        return i18n::Phrasebook::shared().text (colour == 0 ? "colourSpectrum" : "colourOne");
    };
    addChip (
        "colourTip", [this, colourWords] { return colourWords (model.waveView().colour); },
        [this, colourWords] (juce::PopupMenu& menu) {
            for (const int colour : {0, 1})
                addItem (menu, colourWords (colour), &WaveView::colour, colour);
        });
    model.addListener (this);
    i18n::Phrasebook::shared().listeners.add (this);
}

WaveViewBar::~WaveViewBar()
{
    i18n::Phrasebook::shared().listeners.remove (this);
    model.removeListener (this);
}

void WaveViewBar::addChip (const char* tip, std::function<juce::String()> label, std::function<void (juce::PopupMenu&)> fill)
{
    auto chip = std::make_unique<Chip>();
    chip->label = std::move (label);
    chip->fillMenu = std::move (fill);
    chip->menuLook = look;
    words.tip (*chip, tip);
    addAndMakeVisible (*chip);
    chips.push_back (std::move (chip));
}

void WaveViewBar::addItem (juce::PopupMenu& menu, const juce::String& text, int WaveView::*field, int value)
{
    const bool current = model.waveView().*field == value;
    // The view is read again when the item is chosen, and only the field pointed to is replaced,
    // so picking a scale keeps the method and colour in force at that time.
    menu.addItem (text, true, current, [this, field, value] {
        WaveView view = model.waveView();
        view.*field = value;
        model.setWaveView (view);
    });
}

int WaveViewBar::preferredWidth() const
{
    int sum = 0;
    // The last chip adds a gap too: chips of 80, 60 and 70 ask for 210 + 42 = 252.
    for (const auto& chip : chips)
        sum += chip->chipWidth() + kGap;
    return sum;
}

void WaveViewBar::resized()
{
    const int h = std::max (0, getHeight());
    int x = 0;
    int left = std::max (0, getWidth());
    for (const auto& chip : chips)
    {
        // Chips shrink from the right when space runs out: at 150 px, chips of 80, 60 and 70 get
        // 80, 56 and 0.
        const int w = std::min (chip->chipWidth(), left);
        chip->setBounds (x, 0, w, h);
        x += w;
        left -= w;
        const int gap = std::min (kGap, left);
        x += gap;
        left -= gap;
    }
}

void WaveViewBar::refresh()
{
    // New words change the chip widths. The chips are laid out here first because the parent may
    // give the bar the same size again, in which case JUCE does not call resized; the parent's own
    // layout then runs so that it can take up a new preferred width.
    resized();
    repaint();
    if (auto* parent = getParentComponent())
        parent->resized();
}

} // namespace orvello::meter
