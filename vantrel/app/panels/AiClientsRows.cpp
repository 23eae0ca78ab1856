/*
 * Shows one switch per client and adds or removes the program's entry through the registry. A
 * click goes from the tick to switched, which hands the work to the runner; the result comes back
 * on the message thread, where refresh reads the registry again and sets the ticks. The busy flag
 * lets one change run at a time, and states and lastErrors feed the tooltips and the notes that
 * paint draws.
 */
#include "vantrel/app/panels/AiClientsRows.h"

#include "measure/picture/Theme.h"
#include "meter/i18n/Phrasebook.h"
#include "vantrel/app/desk/Desk.h"

#include <thread>

namespace orvello::vantrel
{

namespace theme = meter::theme;
using mcpclients::ClientId;

namespace
{

/** Runs work on a thread of its own, then back on the message thread. A detached std::thread, not
    juce::Thread::launch: a launched thread that ends at once deletes itself, its start lock with
    it, while the launching thread is still in startThread unlocking that lock. */
void onAThread (std::function<void()> work, std::function<void()> back)
{
    std::thread ([work = std::move (work), back = std::move (back)]() mutable {
        work();
        juce::MessageManager::callAsync (std::move (back));
    }).detach();
}

// The ID doubles as the index into ticks, states, lastErrors and notes, so the IDs must run from 0
// without gaps.
size_t indexOf (ClientId id) { return static_cast<size_t> (id); }

ClientId clientAt (size_t i) { return static_cast<ClientId> (i); }

juce::String nameText (ClientId id)
{
    const auto name = mcpclients::nameOf (id);
    // The length is passed along, so the name need not end in a zero byte.
    return juce::String::fromUTF8 (name.data(), static_cast<int> (name.size()));
}

} // namespace

AiClientsRows::AiClientsRows (std::shared_ptr<const mcpclients::Registry> theRegistry, Runner theRunner)
    : registry (std::move (theRegistry)), runner (theRunner ? std::move (theRunner) : Runner (onAThread))
{
    for (size_t i = 0; i < ticks.size(); ++i)
    {
        ticks[i] = std::make_unique<Tick> (nameText (clientAt (i)));
        ticks[i]->onChange = [this, i] (bool on) { switched (clientAt (i), on); };
        addAndMakeVisible (*ticks[i]);
    }
    refresh();
}

void AiClientsRows::refresh()
{
    if (registry == nullptr)
        return;

    for (size_t i = 0; i < ticks.size(); ++i)
    {
        states[i] = registry->status (clientAt (i));
        auto& tick = *ticks[i];
        // The tick follows what the registry reports, not the last click, so a change that failed
        // flips it back.
        tick.setOn (states[i].programExists);
        tick.setEnabled (states[i].found && ! busy);

        // The error of the last change comes before a problem found by the status query, and the
        // config path shows when there is neither.
        if (! lastErrors[i].empty())
            tick.setTooltip (juce::String::fromUTF8 (lastErrors[i].c_str()));
        else if (! states[i].problem.empty())
            tick.setTooltip (juce::String::fromUTF8 (states[i].problem.c_str()));
        else
            tick.setTooltip (juce::String::fromUTF8 (states[i].config.string().c_str()));
    }
    repaint();
}

juce::String AiClientsRows::note (ClientId id) const
{
    const auto i = indexOf (id);
    if (! lastErrors[i].empty() || ! states[i].problem.empty())
        return i18n::Phrasebook::shared().text ("aiClientError");
    if (states[i].found)
        return {};
    return i18n::Phrasebook::shared().text ("aiClientNotFound");
}

void AiClientsRows::switched (ClientId id, bool on)
{
    if (busy || registry == nullptr)
    {
        // During a running change this puts the tick back to the registry's state. Without a
        // registry refresh returns at once, and no work is started.
        refresh();
        return;
    }

    busy = true;
    for (auto& tick : ticks)
        tick->setEnabled (false);

    // The result is shared and the registry is held by the work itself, so both outlive these rows
    // if they are deleted meanwhile. The SafePointer then turns null and the answer is dropped.
    auto result = std::make_shared<mcpclients::Status>();
    auto work = [held = registry, result, id, on] { *result = on ? held->add (id) : held->remove (id); };
    auto back = [rows = juce::Component::SafePointer<AiClientsRows> (this), result, id] {
        if (rows == nullptr)
            return;
        // Must come before refresh, which enables a tick only while busy is false.
        rows->busy = false;
        // A change that succeeds brings an empty problem and so clears the client's earlier error.
        rows->lastErrors[indexOf (id)] = result->problem;
        if (! result->problem.empty())
            juce::Logger::writeToLog ("vantrel: " + nameText (id) + ": " + juce::String::fromUTF8 (result->problem.c_str()));
        rows->refresh();
    };
    runner (std::move (work), std::move (back));
}

void AiClientsRows::resized()
{
    const auto bounds = getLocalBounds();
    title = bounds.withHeight (std::min (bounds.getHeight(), 28));
    int y = title.getBottom();

    for (size_t i = 0; i < ticks.size(); ++i)
    {
        // Rows shrink to the space left: at a height of 100 the title and two rows take 84, the
        // third row gets 16 and later ones 0.
        const int rowHeight = std::min (std::max (bounds.getBottom() - y, 0), 28);
        const int t = std::min (ticks[i]->preferredWidth(), bounds.getWidth());
        ticks[i]->setBounds (bounds.getX(), y, t, rowHeight);
        // With a width of 300 and a tick of 120 the note starts at 128 and is 172 wide. The
        // maximum stops it from going negative when the tick fills the row.
        notes[i] = { bounds.getX() + t + 8, y, std::max (bounds.getWidth() - 8 - t, 0), rowHeight };
        y += rowHeight;
    }
}

void AiClientsRows::paint (juce::Graphics& g)
{
    g.setFont (theme::font (15.0f, 0));
    g.setColour (theme::kMuted);
    g.drawText (i18n::Phrasebook::shared().text ("rowAiClients"), title, juce::Justification::centredLeft, false);

    const auto error = i18n::Phrasebook::shared().text ("aiClientError");
    g.setFont (theme::font (13.5f, 0));
    for (size_t i = 0; i < ticks.size(); ++i)
    {
        const auto text = note (clientAt (i));
        if (text.isEmpty())
            continue;
        // note returns nothing but a text, so an error is recognised by comparing it with the same
        // phrase.
        g.setColour (text == error ? juce::Colour (desk::kRed) : theme::kMuted);
        g.drawText (text, notes[i], juce::Justification::centredRight, true);
    }
}

} // namespace orvello::vantrel
