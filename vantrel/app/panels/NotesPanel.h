#pragma once

#include "meter/i18n/KeptWords.h"
#include "meter/view/Pill.h"
#include "vantrel/app/panels/ClickGuard.h"
#include "vantrel/app/desk/Desk.h"
#include "vantrel/app/store/Notes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace orvello::vantrel
{

/** The pop-over panel in which the notes of one owner (the project, the original or a master)
    are read, written, edited and deleted. Unsaved text is kept as the owner's draft whenever the
    panel closes or turns to another owner, and is resumed when the owner is shown again.
    Message thread only. */
class NotesPanel : public juce::Component, public Notes::Listener, public Desk::Listener
{
public:
    /** The clickable words of a note's header line. */
    enum class Link : int
    {
        edit = 0,
        remove = 1,
        cancel = 2,
        confirm = 3,
    };

    /** The text editor, with Escape handed to its owner. */
    class Editor : public juce::TextEditor
    {
    public:
        std::function<void()> onEscape;
        void escapePressed() override;
    };

    /** The notes of the owner, laid out under each other in the viewport. */
    class List : public juce::Component
    {
    public:
        struct Item
        {
            std::int64_t id = 0;
            juce::Rectangle<int> header;
            juce::Rectangle<int> body; ///< empty for the note being edited
            int separator = -1;        ///< y of the line above it; -1 for none
            juce::TextLayout text;
        };

        explicit List(NotesPanel& owner) : panel(owner) {}

        /** The note and link under a point of the list, if any. */
        std::optional<std::pair<std::int64_t, Link>> linkAt(juce::Point<int> p) const;

        void paint(juce::Graphics& g) override;
        void mouseMove(juce::MouseEvent const& e) override;
        void mouseUp(juce::MouseEvent const& e) override;

        std::vector<Item> items;
        juce::Rectangle<int> emptyArea;
        NotesPanel& panel;
    };

    explicit NotesPanel(Desk& desk);
    ~NotesPanel() override;

    void show(std::optional<int> owner, bool write);
    void close();
    bool resume();
    void add();
    void edit(std::int64_t id);
    void save();
    void keepDraft();
    void stopWriting();
    void askDelete(std::int64_t id);
    void cancelDelete();
    void confirmDelete();
    /** A link's area in list coordinates; empty when the link is not shown. */
    juce::Rectangle<int> linkOf(std::int64_t id, Link link) const;
    void layout();

    juce::String title() const;
    /** "today 14:22", "yesterday 14:22", "05.03 14:22" this year, else "28.12.2024 09:05"; local time. */
    static juce::String when(std::int64_t ms);
    /** Where "now" comes from for when() and for the times of saved notes; tests fix it. */
    static std::function<juce::Time()> clock;
    /** A note's header words: when it was written, and " · edited …" when it was edited. */
    static juce::String stamp(Note const& note);
    int preferredHeight() const noexcept { return height; }
    List& list() noexcept { return items; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(juce::KeyPress const& key) override;

    void notesChanged() override;
    void mastersChanged() override;

    std::function<void()> onHeight;
    Desk& desk;
    std::optional<int> owner;
    bool writing = false;
    std::int64_t editing = 0;
    std::int64_t deleteAsk = 0;
    List items{*this};
    juce::Viewport viewport;
    Editor editor;
    meter::Pill addPill;
    meter::Pill savePill;
    meter::Pill closePill;
    ClickGuard guard;
    int height = 0;
    i18n::KeptWords words;

private:
    void texts();
    bool shownFor(std::int64_t id, Link link) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NotesPanel)
};

} // namespace orvello::vantrel
