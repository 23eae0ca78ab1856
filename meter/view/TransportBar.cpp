/*
 * Draws the player line and turns clicks into callbacks or a change of listening mode.
 * ListenSwitch writes the chosen half straight to the model, while TransportBar hands its button
 * and file-name clicks to hooks set by its owner. Both repaint on model notifications, so what
 * they show is read from the model at paint time. Widths are worked out in preferredWidth, shared
 * out in resized and refined for the name in layOutName, and the constants in these three depend
 * on one another.
 */
#include "meter/view/TransportBar.h"

#include "measure/NumberText.h"
#include "measure/picture/Theme.h"
#include "meter/view/FileLine.h"

#include <algorithm>
#include <cmath>

namespace orvello::meter
{
namespace
{

float widthOf (const juce::Font& font, const juce::String& text)
{
    return text.isEmpty() ? 0.0f : theme::textBounds (font, text).getWidth();
}

juce::Font switchFont() { return theme::font (12.5f, juce::Font::plain); }
juce::Font nameFont() { return theme::font (13.0f, juce::Font::bold); }

juce::String listenAs (const std::string& name)
{
    return i18n::textWith ("listenAs", juce::String::fromUTF8 (name.c_str()));
}

} // namespace

ListenSwitch::ListenSwitch (TrackModel& observed) : model (observed)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    model.addListener (this);
}

ListenSwitch::~ListenSwitch()
{
    model.removeListener (this);
}

juce::String ListenSwitch::serviceWords() const
{
    if (const auto* service = model.chosenService())
        return listenAs (service->name);
    return i18n::Phrasebook::shared().text ("listenAsAService");
}

float ListenSwitch::originalWidth() const
{
    return widthOf (switchFont(), i18n::Phrasebook::shared().text ("original")) + 16.0f;
}

int ListenSwitch::preferredWidth() const
{
    float widest = 0.0f;
    for (const auto& service : model.catalogue().services())
        widest = std::max (widest, widthOf (switchFont(), listenAs (service.name)));
    // The terms mirror paint: the original half, a 9 px gap, then the service half with its 16 px
    // of padding. With halves of 60 and 100 + 16 the switch asks for 185.
    return static_cast<int> (std::lround (originalWidth() + 9.0f + widest + 16.0f));
}

juce::String ListenSwitch::getTooltip()
{
    return i18n::Phrasebook::shared().text ("listenTip");
}

void ListenSwitch::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
        return;
    const float x = bounds.getX(), y = bounds.getY(), h = bounds.getHeight();
    const float ow = originalWidth();
    const auto words = serviceWords();
    // With an original half 60 wide, the halves cover 0 to 60 and 69 onward, and the divider
    // stands at 64.5, the middle of the gap.
    const juce::Rectangle<float> left (x, y, ow, h);
    const juce::Rectangle<float> right (x + ow + 9.0f, y, widthOf (switchFont(), words) + 16.0f, h);
    const bool asService = model.listening() == TrackModel::Listening::asService;

    g.setFont (switchFont());
    g.setColour (asService ? theme::kMuted : juce::Colours::white);
    g.drawText (i18n::Phrasebook::shared().text ("original"), left, juce::Justification::centred, false);
    g.setColour (asService ? juce::Colours::white : theme::kMuted);
    g.drawText (words, right, juce::Justification::centred, false);

    // The underline sits 6 px in from both ends of the half being heard, so it follows the width
    // of that half's words.
    const auto& active = asService ? right : left;
    g.setColour (theme::kAccent);
    g.fillRect (juce::Rectangle<float> (active.getX() + 6.0f, y + h - 6.0f, std::max (0.0f, active.getWidth() - 12.0f), 2.0f));

    if (h > 16.0f)
    {
        g.setColour (juce::Colour (0x40ffffff));
        g.drawLine (x + ow + 4.5f, y + 8.0f, x + ow + 4.5f, y + h - 8.0f, 1.0f);
    }
}

void ListenSwitch::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mouseWasClicked())
        return;
    // The split lies in the middle of the gap, on the divider paint draws, so a click in the gap
    // goes to the nearer half.
    model.setListening (static_cast<float> (e.getPosition().x) < originalWidth() + 4.5f ? TrackModel::Listening::original
                                                                                         : TrackModel::Listening::asService);
}

TransportBar::TransportBar (TrackModel& observed) : model (observed), listen (observed)
{
    // These arrays run in the order of the buttons array, so a change of order has to be made in
    // all three.
    const std::function<void()>* hooks[6] = {&onToStart, &onBack, &onStop, &onPlayPause, &onForward, &onOpen};
    const char* tips[6] = {"toStartTip", "backTip", "stopTip", nullptr, "forwardTip", "openFileTip"};
    for (int i = 0; i < 6; ++i)
    {
        // The click handler keeps a pointer to the member and not a copy of the function, so a
        // hook assigned after construction still works, and one left empty does nothing.
        const auto* hook = hooks[i];
        buttons[i]->onClick = [hook] {
            if (*hook)
                (*hook)();
        };
        // The play button has no fixed tip, because applyPlaying chooses between two as the state
        // changes.
        if (tips[i] != nullptr)
            words.tip (*buttons[i], tips[i]);
    }
    for (int i = 0; i < 5; ++i)
        addAndMakeVisible (*buttons[i]);
    addAndMakeVisible (open);
    addAndMakeVisible (listen);
    applyPlaying();
    i18n::Phrasebook::shared().listeners.add (this);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    model.addListener (this);
    updateEnabled();
    repaint();
}

TransportBar::~TransportBar()
{
    model.removeListener (this);
    i18n::Phrasebook::shared().listeners.remove (this);
}

void TransportBar::applyPlaying()
{
    play.setGlyph (playing ? GlyphButton::pause : GlyphButton::play);
    play.setTooltip (i18n::Phrasebook::shared().text (playing ? "pauseTip" : "playTip"));
}

void TransportBar::languageChanged()
{
    // The play tip is not registered with words, so it has to be fetched again here.
    applyPlaying();
    repaint();
}

void TransportBar::setPlaying (bool nowPlaying)
{
    playing = nowPlaying;
    applyPlaying();
}

void TransportBar::setShowsFile (bool shows)
{
    showsFile = shows;
    open.setVisible (shows);
    repaint();
    if (onWidthChanged)
        onWidthChanged();
}

void TransportBar::setShowsListen (bool shows)
{
    showsListen = shows;
    listen.setVisible (shows);
    resized();
}

int TransportBar::preferredWidth() const
{
    int filePart = 4;
    if (showsFile)
    {
        const auto form = FileLine::formOf (model);
        const float f = FileLine::formWidth (form);
        filePart = static_cast<int> (std::lround (widthOf (nameFont(), FileLine::nameOf (model)) + f)) + 4;
    }
    // 242 is the fixed run in resized: five buttons of 26, then 10 + 92 + 10 around the time. 50
    // is the 20 + 26 + 4 around the open button. A name and form of 200 with a switch of 180 give
    // 204 + 242 + 180 + 50 = 676, or 694 with the name menu's caret.
    const int wanted = filePart + 242 + (showsListen ? listen.preferredWidth() : 0) + (showsFile ? 50 : 0)
                     + (onNameMenu ? 18 : 0);
    // A long name stops widening the bar here; layOutName then cuts the name to the room left.
    return std::min (wanted, 820);
}

void TransportBar::resized()
{
    const int h = std::max (0, getHeight());
    int x = 0;
    int left = std::max (0, getWidth());
    // Hands out space from the left and never more than remains, so a narrow bar loses its
    // right-hand parts first. At 250 px the buttons and time use 242, the switch gets 8, and the
    // open button and file area get nothing.
    const auto take = [&] (int want) {
        const int got = std::clamp (want, 0, left);
        const juce::Rectangle<int> area (x, 0, got, h);
        x += got;
        left -= got;
        return area;
    };
    for (int i = 0; i < 5; ++i)
        buttons[i]->setBounds (take (26));
    take (10);
    time = take (92);
    take (10);
    listen.setBounds (take (showsListen ? listen.preferredWidth() : 0));
    take (20);
    open.setBounds (take (26));
    take (4);
    file = take (left);
    layOutName();
}

void TransportBar::layOutName()
{
    const float fw = static_cast<float> (file.getWidth());
    const auto form = FileLine::formOf (model);
    const float f = FileLine::formWidth (form);
    const float c = onNameMenu ? 18.0f : 0.0f;
    // The form and caret keep their room and the name gives way. In a 300 px area with a form of
    // 80, a caret of 18 and a name of 250, the name gets 202 and the menu area 220. When even the
    // form does not fit, this goes negative and the menu area is held at zero.
    const float n = std::min (fw - f - c, widthOf (nameFont(), FileLine::nameOf (model)) + 1.0f);
    nameMenu = {file.getX(), file.getY(), static_cast<int> (std::lround (std::max (0.0f, std::min (fw, c + n)))),
                file.getHeight()};
}

void TransportBar::updateEnabled()
{
    const bool complete = model.track().has_value() && ! model.partial();
    // The loop stops before the open button, so a file can still be opened with no track or a
    // partial one.
    for (int i = 0; i < 5; ++i)
        buttons[i]->setEnabled (complete);
    listen.setEnabled (complete);
}

void TransportBar::trackChanged()
{
    updateEnabled();
    repaint();
    if (onWidthChanged)
        onWidthChanged();
}

void TransportBar::measuringChanged()
{
    repaint();
    if (onWidthChanged)
        onWidthChanged();
}

void TransportBar::paint (juce::Graphics& g)
{
    // measuringChanged only repaints, so a change in partial() that comes without trackChanged
    // reaches the buttons here.
    updateEnabled();
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    const auto t = time.toFloat();
    const double length = model.track().has_value() ? model.track()->report.seconds : 0.0;
    g.setFont (theme::font (13.0f, juce::Font::plain));
    g.setColour (juce::Colours::white);
    // The playhead is right-aligned in the first 40 px and the length starts at 44, so the slash
    // stays in place as the digits change.
    g.drawText (juce::String::fromUTF8 (minutes (model.playhead()).c_str()),
                juce::Rectangle<float> (t.getX(), t.getY(), std::min (40.0f, t.getWidth()), t.getHeight()),
                juce::Justification::centredRight, true);
    g.setColour (theme::kMuted);
    g.drawText ("/ " + juce::String::fromUTF8 (minutes (length).c_str()),
                juce::Rectangle<float> (t.getX() + 44.0f, t.getY(), std::max (0.0f, t.getWidth() - 44.0f), t.getHeight()),
                juce::Justification::centredLeft, true);

    if (! showsFile)
        return;
    // The name, form and menu hook can change without a resize, so the click area is worked out
    // again to match what is about to be drawn.
    layOutName();
    const auto fa = file.toFloat();
    const float fw = fa.getWidth();
    const auto form = FileLine::formOf (model);
    const float f = FileLine::formWidth (form);
    const float c = onNameMenu ? 18.0f : 0.0f;
    // This is the same sum as in layOutName; if the two differ, the drawn name and its click area
    // drift apart.
    const float n = std::min (fw - f - c, widthOf (nameFont(), FileLine::nameOf (model)) + 1.0f);
    const float nameEnd = std::max (0.0f, std::min (fw, c + n));

    g.setFont (nameFont());
    g.setColour (model.track().has_value() ? juce::Colours::white : theme::kMuted);
    g.drawText (FileLine::nameOf (model), juce::Rectangle<float> (fa.getX(), fa.getY(), std::max (0.0f, n), fa.getHeight()),
                juce::Justification::centredLeft, true);
    if (onNameMenu && ! nameMenu.isEmpty())
    {
        const auto m = nameMenu.toFloat();
        // The caret is centred in the last 18 px of the menu area, the part the name leaves free:
        // for an area 220 wide, at 211.
        const float room = std::min (m.getWidth(), 18.0f);
        FileLine::fillCaret (g, {m.getRight() - room / 2.0f, m.getCentreY()});
    }
    if (form.isNotEmpty())
    {
        g.setFont (theme::font (12.0f, juce::Font::plain));
        g.setColour (theme::kMuted);
        g.drawText (FileLine::separator() + form,
                    juce::Rectangle<float> (fa.getX() + nameEnd, fa.getY(), std::max (0.0f, fw - nameEnd), fa.getHeight()),
                    juce::Justification::centredLeft, true);
    }
}

void TransportBar::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mouseWasClicked() || ! showsFile || ! file.contains (e.getPosition()))
        return;
    // The menu area lies inside the file area, so it is tested first; a click elsewhere on the
    // file line opens a file.
    if (onNameMenu && nameMenu.contains (e.getPosition()))
    {
        onNameMenu (localAreaToGlobal (nameMenu));
        return;
    }
    if (onOpen)
        onOpen();
}

} // namespace orvello::meter
