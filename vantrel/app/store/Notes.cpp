/*
 * Holds a project's notes and drafts in two plain vectors and reports changes outward. A change to
 * a note alters the vector first, then calls the keeper if one is set, then told, so listeners see
 * the new state. Draft changes reach the keeper but no listener. setAll and dropMaster bypass the
 * keeper.
 */
#include "vantrel/app/store/Notes.h"

#include <juce_core/juce_core.h>

#include <algorithm>

// GCC takes the framework listener list's iterator, which unlinks itself before the call returns,
// for a dangling pointer.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif

namespace orvello::vantrel
{

std::string Notes::trimmed(std::string const& text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size())).trim().toStdString();
}

std::vector<Note> Notes::of(std::optional<int> owner) const
{
    std::vector<Note> out;
    for (auto const& n : notes)
        if (n.owner == owner)
            out.push_back(n);
    // With times 5, 9, 9 for ids 1, 2, 3 the order is 3, 2, 1; the id makes the order definite
    // when times are equal.
    std::sort(out.begin(), out.end(), [](Note const& a, Note const& b) {
        return a.createdMs != b.createdMs ? a.createdMs > b.createdMs : a.id > b.id;
    });
    return out;
}

bool Notes::any(std::optional<int> owner) const
{
    return std::any_of(notes.begin(), notes.end(), [&](Note const& n) { return n.owner == owner; });
}

Note const* Notes::find(long long id) const
{
    // The pointer leads into the vector, so it must not be kept across add, remove, dropMaster or
    // setAll.
    for (auto const& n : notes)
        if (n.id == id)
            return &n;
    return nullptr;
}

long long Notes::add(std::optional<int> owner, std::string const& body, long long createdMs)
{
    auto text = trimmed(body);
    if (text.empty())
        return 0;
    Note note;
    // Removing a note does not free its id; the count only starts afresh in setAll.
    note.id = next++;
    note.owner = owner;
    note.body = std::move(text);
    note.createdMs = createdMs;
    notes.push_back(note);
    if (keeper != nullptr)
        keeper->keepNote(notes.back());
    told();
    return note.id;
}

bool Notes::edit(long long id, std::string const& body, long long editedMs)
{
    auto text = trimmed(body);
    auto it = std::find_if(notes.begin(), notes.end(), [&](Note const& n) { return n.id == id; });
    // Saving the same text again changes nothing: editedMs stays and neither keeper nor listeners
    // are called.
    if (it == notes.end() || text.empty() || text == it->body)
        return false;
    it->body = std::move(text);
    it->editedMs = editedMs;
    if (keeper != nullptr)
        keeper->keepNote(*it);
    told();
    return true;
}

void Notes::remove(long long id)
{
    auto it = std::find_if(notes.begin(), notes.end(), [&](Note const& n) { return n.id == id; });
    // An unknown id must stop here: new-note drafts carry note 0, and remove(0) would otherwise
    // erase them all.
    if (it == notes.end())
        return;
    notes.erase(it);
    // No forgetDraft follows for these drafts; the keeper hears only that the note is gone.
    std::erase_if(drafts, [&](Draft const& d) { return d.note == id; });
    if (keeper != nullptr)
        keeper->forgetNote(id);
    told();
}

Draft const* Notes::draftOf(std::optional<int> owner) const
{
    for (auto const& d : drafts)
        if (d.owner == owner)
            return &d;
    return nullptr;
}

void Notes::putDraft(std::optional<int> owner, long long note, std::string const& body)
{
    auto const text = trimmed(body);
    if (text.empty())
    {
        dropDraft(owner);
        return;
    }
    if (note != 0)
    {
        auto const* saved = find(note);
        // The trimmed text is compared, but the draft is stored as typed: for a saved "Hi", a
        // draft "Hi " is dropped, while "Hi you " is kept with its trailing space.
        if (saved == nullptr || saved->body == text)
        {
            dropDraft(owner);
            return;
        }
    }
    // An owner's existing draft is overwritten, even if it was for another note. An identical one
    // returns before the keeper is called, so repeated calls cause no repeated writes.
    auto it = std::find_if(drafts.begin(), drafts.end(), [&](Draft const& d) { return d.owner == owner; });
    if (it == drafts.end())
    {
        drafts.push_back(Draft{owner, note, body});
        it = drafts.end() - 1;
    }
    else if (it->note == note && it->body == body)
        return;
    else
    {
        it->note = note;
        it->body = body;
    }
    if (keeper != nullptr)
        keeper->keepDraft(*it);
}

void Notes::dropDraft(std::optional<int> owner)
{
    auto const before = drafts.size();
    std::erase_if(drafts, [&](Draft const& d) { return d.owner == owner; });
    // The keeper is called only when a draft was really there, so dropping twice is harmless.
    if (drafts.size() != before && keeper != nullptr)
        keeper->forgetDraft(owner);
}

void Notes::setAll(std::vector<Note> all, std::vector<Draft> allDrafts)
{
    notes = std::move(all);
    drafts = std::move(allDrafts);
    long long largest = 0;
    for (auto const& n : notes)
        largest = std::max(largest, static_cast<long long>(n.id));
    // Ids 3 and 7 give 8 as the next one; an empty list gives 1.
    next = largest + 1;
    told();
}

void Notes::dropMaster(int n)
{
    // 0 is the original, not a master, so its notes must not be dropped here. Project notes have
    // an empty owner, which never equals n.
    if (n < 1)
        return;
    std::erase_if(drafts, [&](Draft const& d) { return d.owner == n; });
    auto const removed = std::erase_if(notes, [&](Note const& note) { return note.owner == n; });
    // Losing only drafts is not announced, as listeners follow the notes alone.
    if (removed > 0)
        told();
}

void Notes::told()
{
    listeners.call([](Listener& l) { l.notesChanged(); });
}

} // namespace orvello::vantrel
