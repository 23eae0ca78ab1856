#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvello::vantrel
{

/** A written note. Its owner is empty for the project, 0 for the original and n for master n. */
struct Note
{
    std::int64_t id = 0;          ///< unique within the project, from 1
    std::optional<int> owner;
    std::string body;             ///< UTF-8, trimmed, never empty
    std::int64_t createdMs = 0;   ///< milliseconds since 1970
    std::int64_t editedMs = 0;    ///< milliseconds since 1970; 0 = never edited
};

/** The unsent text of one owner's note being typed; at most one per owner. */
struct Draft
{
    std::optional<int> owner;
    std::int64_t note = 0;        ///< the id of the note being edited; 0 = a new note
    std::string body;             ///< as typed, not trimmed
};

/** The notes and drafts of one project. It numbers notes, trims their texts, orders them for
    display and tells its keeper (persistence) before its listeners (the views). Message thread only. */
class Notes
{
public:
    /** Stores what changed; the runner is the keeper. */
    class Keeper
    {
    public:
        virtual ~Keeper() = default;
        virtual void keepNote(Note const& note) = 0;
        virtual void forgetNote(long long id) = 0;
        virtual void keepDraft(Draft const& draft) = 0;
        virtual void forgetDraft(std::optional<int> owner) = 0;
    };

    /** Told when the notes (not the drafts) changed. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void notesChanged() = 0;
    };

    /** The text without white space at either end. */
    static std::string trimmed(std::string const& text);

    /** Copies of the owner's notes, newest first; equal times by descending id. */
    std::vector<Note> of(std::optional<int> owner) const;
    bool any(std::optional<int> owner) const;
    Note const* find(long long id) const;

    /** Adds a note of the trimmed text and gives its id; 0 (and no change) for a blank text. */
    long long add(std::optional<int> owner, std::string const& body, long long createdMs);
    /** Replaces a note's text; false when the note is unknown or the trimmed text is blank or unchanged. */
    bool edit(long long id, std::string const& body, long long editedMs);
    /** Removes a note and the drafts that edit it. */
    void remove(long long id);

    Draft const* draftOf(std::optional<int> owner) const;
    /** Keeps the owner's draft; a blank one, or one that repeats its note, is dropped instead. */
    void putDraft(std::optional<int> owner, long long note, std::string const& body);
    void dropDraft(std::optional<int> owner);

    /** Replaces everything, as a project opens or the desk clears; no keeper calls. */
    void setAll(std::vector<Note> notes, std::vector<Draft> drafts);
    /** Drops the notes and drafts of master n (1 and up); the store removes its rows itself. */
    void dropMaster(int n);

    void setKeeper(Keeper* k) noexcept { keeper = k; }
    Keeper* keeperOf() const noexcept { return keeper; }
    long long nextId() const noexcept { return next; }
    std::vector<Note> const& all() const noexcept { return notes; }
    std::vector<Draft> const& allDrafts() const noexcept { return drafts; }

    void addListener(Listener* l) { listeners.add(l); }
    void removeListener(Listener* l) { listeners.remove(l); }

private:
    void told();

    std::vector<Note> notes;
    std::vector<Draft> drafts;
    long long next = 1;
    Keeper* keeper = nullptr;
    juce::ListenerList<Listener> listeners;
};

} // namespace orvello::vantrel
