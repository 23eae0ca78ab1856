/*
 * Lays a dimmed sheet with a centred card over a host component and reports the answer through
 * callbacks. ask puts away whatever was shown, loads the question, attaches to the host and takes
 * the keyboard focus; an answer, Escape or a click outside the card ends in putAway, which drops
 * the callbacks and the panel and hands the focus back. card and wordsHeight are the shared
 * measure: resized places the pills and the panel by them and paint draws to the same offsets, so
 * these must change together.
 */
#include "meter/view/ConfirmDialog.h"

#include "measure/picture/Theme.h"
#include "meter/i18n/Phrasebook.h"

#include <algorithm>
#include <cmath>

namespace orvello::meter
{
namespace
{

juce::String phrase (std::string_view key)
{
    return i18n::Phrasebook::shared().text (key);
}

juce::Colour actInk (ConfirmDialog::Kind kind)
{
    return kind == ConfirmDialog::Kind::notice || kind == ConfirmDialog::Kind::choice ? theme::kAccent : theme::kHot;
}

juce::Font keyFont()
{
    return theme::font (13.5f, juce::Font::bold);
}

} // namespace

ConfirmDialog::ConfirmDialog() : actPill ({}, theme::kHot), otherPill (phrase ("cancel"), theme::kMuted)
{
    actPill.onClick = [this] { act(); };
    otherPill.onClick = [this] { other(); };
    addAndMakeVisible (actPill);
    addAndMakeVisible (otherPill);
    setWantsKeyboardFocus (true);
    setVisible (false);
}

ConfirmDialog::~ConfirmDialog()
{
    // The host can outlive the dialog, and the panel is destroyed only after this body has run, so
    // both must stop calling back here first.
    if (host != nullptr)
        host->removeComponentListener (this);
    if (panel != nullptr)
        panel->removeComponentListener (this);
}

ConfirmDialog::Question ConfirmDialog::notice (const juce::String& title, const juce::String& text)
{
    Question q;
    q.kind = Kind::notice;
    q.title = title;
    q.text = text;
    q.actText = phrase ("ok");
    return q;
}

ConfirmDialog::Question ConfirmDialog::choice (const juce::String& title, const juce::String& text,
                                               const juce::String& actText, const juce::String& otherText)
{
    Question q;
    q.kind = Kind::choice;
    q.title = title;
    q.text = text;
    q.actText = actText;
    q.otherText = otherText;
    return q;
}

juce::uint32 ConfirmDialog::now()
{
    return juce::Time::getMillisecondCounter();
}

void ConfirmDialog::ask (juce::Component& newHost, Question newQuestion, std::function<void()> act,
                         std::function<void()> otherAnswer)
{
    // Must come first: it clears the callbacks, panel and focus memory of an earlier question,
    // which would otherwise wipe what is set below.
    putAway();
    question = std::move (newQuestion);
    // A notice has nothing to run, so a callback passed with one is dropped; likewise only a
    // choice keeps its second answer.
    onAct = question.kind == Kind::notice ? nullptr : std::move (act);
    onOther = question.kind == Kind::choice ? std::move (otherAnswer) : nullptr;
    armed = false;
    armedAt = 0;

    actPill.setText (question.actText);
    actPill.setInk (actInk (question.kind));
    actPill.setOn (false);
    // otherText labels this pill only for a choice. For a danger question it is the act pill's
    // text once armed, and this pill reads as cancel, looked up anew on each ask.
    otherPill.setText (question.kind == Kind::choice ? question.otherText : phrase ("cancel"));
    otherPill.setInk (question.kind == Kind::choice ? theme::kAccent : theme::kMuted);
    otherPill.setVisible (question.kind != Kind::notice);

    host = &newHost;
    newHost.addComponentListener (this);
    newHost.addAndMakeVisible (this);
    setBounds (newHost.getLocalBounds());
    toFront (false);
    // setBounds does not lay out again when the size is unchanged, but a new question changes the
    // card, so the layout is forced.
    resized();
    repaint();

    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // The dialog and its children are not remembered, since putAway could not usefully return the
    // focus to something it has just hidden.
    if (focused != nullptr && focused != this && ! isParentOf (focused))
        focusBefore = focused;
    if (isShowing())
        grabKeyboardFocus();
}

void ConfirmDialog::showPanel (juce::Component& newHost, const juce::String& title, std::unique_ptr<juce::Component> shownPanel)
{
    // The panel is stored only after ask, because the putAway inside ask deletes any panel held at
    // that time. The empty text puts the panel directly under the title.
    ask (newHost, notice (title, {}), nullptr, nullptr);
    panel = std::move (shownPanel);
    if (panel != nullptr)
    {
        addAndMakeVisible (*panel);
        panel->addComponentListener (this);
    }
    // The card grows by the panel's height, so the layout made in ask no longer holds.
    resized();
    repaint();
}

void ConfirmDialog::forgetHost()
{
    if (host != nullptr)
        host->removeComponentListener (this);
    host = nullptr;
}

void ConfirmDialog::putAway()
{
    forgetHost();
    onAct = nullptr;
    onOther = nullptr;
    armed = false;
    armedAt = 0;
    if (panel != nullptr)
    {
        // Listening ends before the deletion, so that componentBeingDeleted is not called for a
        // panel the dialog deletes itself.
        panel->removeComponentListener (this);
        panel.reset();
    }
    // Read before hiding, because a hidden component loses the focus and the answer would then be
    // false.
    const bool hadFocus = hasKeyboardFocus (true);
    setVisible (false);
    if (hadFocus && focusBefore != nullptr && focusBefore->isShowing())
        focusBefore->grabKeyboardFocus();
    focusBefore = nullptr;
}

void ConfirmDialog::act()
{
    if (! isVisible())
        return;
    // The first press on a danger question only arms it and swaps the label; the callback needs a
    // second press.
    if (question.kind == Kind::danger && ! armed)
    {
        armed = true;
        armedAt = now();
        actPill.setText (question.otherText);
        actPill.setInk (kDanger);
        actPill.setOn (true);
        repaint();
        return;
    }
    // Ignores the second half of a double click. With a timeout of 400 ms, armed at 1000, a press
    // at 1300 does nothing and one at 1400 goes through. The unsigned difference stays right when
    // the millisecond counter wraps.
    if (armed && now() - armedAt < static_cast<juce::uint32> (juce::MouseEvent::getDoubleClickTimeout()))
        return;
    // Moved out because putAway clears onAct, and called last so that the callback can ask a new
    // question without having it closed again.
    auto callback = std::move (onAct);
    onAct = nullptr;
    putAway();
    if (callback)
        callback();
}

void ConfirmDialog::other()
{
    if (! isVisible())
        return;
    // Only a choice has a second answer to run; for other kinds this pill just closes the dialog.
    auto callback = question.kind == Kind::choice ? std::move (onOther) : std::function<void()> {};
    onOther = nullptr;
    putAway();
    if (callback)
        callback();
}

bool ConfirmDialog::keyTaken (const juce::KeyPress& key)
{
    // Command combinations are passed on. While the dialog is visible, every other key counts as
    // taken, even one that does nothing here.
    if (! isVisible() || key.getModifiers().isCommandDown())
        return false;
    // Escape runs neither callback, not even for a choice. Return does not answer danger or choice
    // questions, which need a pill.
    if (key == juce::KeyPress::escapeKey)
        putAway();
    else if (key == juce::KeyPress::returnKey && question.kind != Kind::danger && question.kind != Kind::choice)
        act();
    return true;
}

bool ConfirmDialog::keyPressed (const juce::KeyPress& key)
{
    return keyTaken (key);
}

juce::TextLayout ConfirmDialog::textLayout (float width) const
{
    juce::AttributedString words;
    words.setWordWrap (juce::AttributedString::byWord);
    words.append (question.text, theme::font (13.5f, juce::Font::plain), theme::kMuted);
    juce::TextLayout layout;
    layout.createLayout (words, std::max (width, 0.0f));
    return layout;
}

int ConfirmDialog::wordsHeight (int cardWidth) const
{
    // The 40 is the card's margin of 20 on both sides, so the text wraps here at the same width as
    // in paint.
    const int text = question.text.isEmpty()
                         ? 0
                         : static_cast<int> (std::ceil (textLayout (static_cast<float> (cardWidth - 40)).getHeight()));
    // A gap of 8 and 24 for each row, as paint steps them: three rows take 80.
    const int keys = question.keys.empty() ? 0 : 8 + 24 * static_cast<int> (question.keys.size());
    return text + keys;
}

int ConfirmDialog::keysWidth() const
{
    float widest = 0.0f;
    for (const auto& row : question.keys)
        widest = std::max (widest, theme::textBounds (keyFont(), row.first).getWidth());
    // The 18 separates the key column from the meanings: a widest key of 61.2 gives 62 + 18 = 80.
    return static_cast<int> (std::ceil (widest)) + 18;
}

juce::Rectangle<int> ConfirmDialog::card() const
{
    // The width stops growing at 560 and keeps 24 free on each side: a dialog 1000 wide gives 560,
    // one 400 wide gives 352.
    const int w = std::max (std::min (getWidth(), 608) - 48, 0);
    // The fixed 124 is made of margins of 20 above and below, the title's 24, a gap of 6, 20 above
    // the pills and the pills' 34.
    const int h = 124 + wordsHeight (w) + (panel != nullptr ? panel->getHeight() : 0);
    return {(getWidth() - w) / 2, (getHeight() - h) / 2, w, h};
}

void ConfirmDialog::resized()
{
    const auto c = card();
    const auto inner = c.reduced (20);
    if (panel != nullptr)
        panel->setBounds (inner.getX(), inner.getY() + 24 + 6 + wordsHeight (c.getWidth()), inner.getWidth(), panel->getHeight());

    const int height = std::min (34, std::max (inner.getHeight(), 0));
    const int bottom = c.getBottom() - 20;
    int right = inner.getRight();
    // Pills are laid from the right edge, and room is the width still free, so narrow cards shrink
    // them instead of letting them leave the card.
    int room = std::max (inner.getWidth(), 0);
    if (otherPill.isVisible())
    {
        const int w = std::min (otherPill.preferredWidth (34), room);
        otherPill.setBounds (right - w, bottom - height, w, height);
        right -= w + 10;
        room = std::max (room - w - 10, 0);
    }
    int actWidth = actPill.preferredWidth (34);
    if (question.kind == Kind::danger)
    {
        // Measures the label not shown at the moment and takes the wider of the two, so arming can
        // swap the text without a new layout or a pill that moves under the pointer.
        Pill other (armed ? question.actText : question.otherText, actPill.ink, actPill.glyph);
        actWidth = std::max (actWidth, other.preferredWidth (34));
    }
    actWidth = std::min (actWidth, room);
    actPill.setBounds (right - actWidth, bottom - height, actWidth, height);
}

void ConfirmDialog::paint (juce::Graphics& g)
{
    g.fillAll (theme::kGround.withAlpha (0.6f));
    const auto c = card();
    juce::DropShadow (juce::Colours::black.withAlpha (0.55f), 28, {0, 10}).drawForRectangle (g, c);
    const auto edge = c.toFloat().reduced (0.5f);
    g.setColour (theme::kPanel);
    g.fillRoundedRectangle (edge, 14.0f);
    g.setColour ((armed ? kDanger : theme::kAccent).withAlpha (0.55f));
    g.drawRoundedRectangle (edge, 14.0f, 1.0f);

    const auto inner = c.reduced (20);
    const int titleHeight = std::min (24, std::max (inner.getHeight(), 0));
    g.setColour (theme::kText);
    g.setFont (theme::font (16.0f, juce::Font::bold));
    g.drawText (question.title, inner.withHeight (titleHeight), juce::Justification::centredLeft, true);

    int y = inner.getY() + 24 + 6;
    if (question.text.isNotEmpty())
    {
        const auto layout = textLayout (static_cast<float> (inner.getWidth()));
        const int textHeight = static_cast<int> (std::ceil (layout.getHeight()));
        juce::Graphics::ScopedSaveState saved (g);
        // In a window too low for the whole card the text is cut at the inner edge; the max keeps
        // the clip height from going negative.
        g.reduceClipRegion (inner.withTop (y).withBottom (std::max (y, inner.getBottom())));
        layout.draw (g, juce::Rectangle<float> (static_cast<float> (inner.getX()), static_cast<float> (y),
                                                static_cast<float> (inner.getWidth()), static_cast<float> (textHeight)));
        // Uses the same rounded-up height as wordsHeight, so the key rows start where the layout
        // reserved space for them.
        y += textHeight;
    }
    if (! question.keys.empty())
    {
        y += 8;
        const int column = keysWidth();
        for (const auto& [key, meaning] : question.keys)
        {
            g.setColour (theme::kText);
            g.setFont (keyFont());
            g.drawText (key, inner.getX(), y, column, 24, juce::Justification::centredLeft, true);
            g.setColour (theme::kMuted);
            g.setFont (theme::font (13.5f, juce::Font::plain));
            g.drawText (meaning, inner.getX() + column, y, std::max (inner.getWidth() - column, 0), 24,
                        juce::Justification::centredLeft, true);
            y += 24;
        }
    }
}

void ConfirmDialog::mouseUp (const juce::MouseEvent& e)
{
    // The release point decides, so a press on the card's ground that is dragged outside also
    // closes the dialog, without running a callback.
    if (! card().contains (e.getPosition()))
        putAway();
}

void ConfirmDialog::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    if (! wasResized)
        return;
    if (&component == host.getComponent())
    {
        setBounds (component.getLocalBounds());
    }
    else if (&component == panel.get())
    {
        // Setting the panel's bounds keeps its height but may change its width, which calls back
        // here once more; that pass sets equal bounds and ends the chain.
        resized();
        repaint();
    }
}

void ConfirmDialog::componentBeingDeleted (juce::Component& component)
{
    if (&component == host.getComponent())
    {
        component.removeComponentListener (this);
        host = nullptr;
    }
    else if (&component == panel.get())
    {
        // The panel is already being deleted elsewhere, so ownership is given up without deleting
        // it a second time.
        component.removeComponentListener (this);
        (void) panel.release();
    }
}

} // namespace orvello::meter
