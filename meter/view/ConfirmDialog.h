#pragma once

#include "meter/view/Pill.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace orvello::meter
{

/**
    The desktop's one modal dialog: a component laid over a host that dims it and shows a centred
    card with a title, a wrapped text, optional key rows, an optional panel and one or two pills.
    Message thread only.
*/
class ConfirmDialog : public juce::Component, private juce::ComponentListener
{
public:
    enum class Kind : int
    {
        confirm = 0, ///< act in the hot colour, Cancel beside it; Return acts
        danger = 1,  ///< asks twice: the first press arms, a later one acts; Return does nothing
        notice = 2,  ///< one OK that puts the card away
        choice = 3,  ///< two answers; Return does nothing
    };

    struct Question
    {
        Kind kind = Kind::confirm;
        juce::String title;
        juce::String text;
        juce::String actText;
        /** A choice's second answer; a danger's act text after its first press. */
        juce::String otherText;
        /** Key rows: a key and what it does. */
        std::vector<std::pair<juce::String, juce::String>> keys;
    };

    /** The armed danger's colour. */
    static inline const juce::Colour kDanger { 0xffef5a6f };

    ConfirmDialog();
    ~ConfirmDialog() override;

    static Question notice (const juce::String& title, const juce::String& text);
    static Question choice (const juce::String& title, const juce::String& text, const juce::String& actText,
                            const juce::String& otherText);

    /** Shows the question over the host; an older card goes without a call. A notice keeps no
        callback, and only a choice keeps the second. */
    void ask (juce::Component& host, Question question, std::function<void()> onAct, std::function<void()> onOther);
    /** Shows a notice with the title that carries the panel, which the dialog then owns. */
    void showPanel (juce::Component& host, const juce::String& title, std::unique_ptr<juce::Component> panel);
    /** Hides the card and calls nothing. */
    void putAway();
    void cancel() { putAway(); }
    void act();
    void other();

    /** Whether the key was taken: every key while the card shows, except with Command held. */
    bool keyTaken (const juce::KeyPress& key);

    static juce::uint32 now();

    juce::Rectangle<int> card() const;
    juce::TextLayout textLayout (float width) const;
    int wordsHeight (int cardWidth) const;
    int keysWidth() const;

    const Question& shown() const { return question; }
    bool isArmed() const { return armed; }
    juce::Component* panelShown() const { return panel.get(); }
    Pill& actButton() { return actPill; }
    Pill& otherButton() { return otherPill; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted (juce::Component& component) override;
    void forgetHost();

    Question question;
    std::function<void()> onAct;
    std::function<void()> onOther;
    juce::Component::SafePointer<juce::Component> host;
    juce::Component::SafePointer<juce::Component> focusBefore;
    std::unique_ptr<juce::Component> panel;
    bool armed = false;
    juce::uint32 armedAt = 0;
    Pill actPill;
    Pill otherPill;
};

} // namespace orvello::meter
