// The desk screen's answers to the shell: keys, the toolbar in the header, recent projects, kept
// measurements, settings and every card of the desk.
#include "vantrel/app/desk/DeskScreen.h"

#include <algorithm>
#include <cerrno>

#include "vantrel/app/desk/DeskCards.h"
#include "vantrel/app/desk/DeskScreenSettings.h"
#include "vantrel/app/store/ProjectFiles.h"
#include "vantrel/app/store/ProjectFolder.h"
#include "vantrel/app/store/ProjectStore.h"
#include "vantrel/app/store/RecentProjects.h"

namespace orvello::vantrel
{

// Returns nullptr until build() has made the toolbar. Afterwards the screen still owns it through
// its unique_ptr and only gives up its place as a child, so the caller must not delete it.
juce::Component* DeskScreen::takeToolbar()
{
    if (!toolbar)
        return nullptr;
    toolbarTaken = true;
    removeChildComponent(toolbar.get());
    toolbar->setLayout(DeskToolbar::Layout::oneRow);
    // The true makes the listener cover the pills nested inside the toolbar too, so presses on
    // them still reach the screen's mouseDown().
    toolbar->addMouseListener(this, true);
    resized();
    return toolbar.get();
}

// The flag is kept even while there is no toolbar, because playPause() and keyTaken() decide by
// it.
void DeskScreen::showPlaying(bool isPlaying)
{
    playing = isPlaying;
    if (toolbar)
        toolbar->setPlaying(isPlaying);
}

void DeskScreen::playPause()
{
    // Only a start is held back: pausing goes through even when the output is gone. An empty
    // hasOutput hook counts as having an output.
    if (!playing && hasOutput && !hasOutput())
    {
        dialog.ask(dialogHost(), deskcards::noOutput(), {}, {});
        return;
    }
    if (onPlayPause)
        onPlayPause();
}

// Offers the key to the card first, then to the recent panel, then to the desk. Whichever of the
// first two is visible gives the final answer, so a key it declines does not act on the desk
// beneath it.
bool DeskScreen::keyTaken(juce::KeyPress const& key)
{
    if (dialog.isVisible())
        return dialog.keyTaken(key);
    if (recent.isVisible())
        return recent.keyTaken(key);

    // Space plays in the shell; without an output the desk says why it does not.
    if (key == juce::KeyPress(juce::KeyPress::spaceKey) && !playing && hasOutput && !hasOutput())
    {
        playPause();
        return true;
    }

    auto const c = key.getTextCharacter();
    // A digit is taken even when desk.keyed() gives no master for it.
    if (c >= '0' && c <= '9')
    {
        if (auto const n = desk.keyed(static_cast<int>(c - '0')))
            desk.setActive(*n);
        return true;
    }
    if (key.isKeyCode(juce::KeyPress::leftKey) || key.isKeyCode(juce::KeyPress::rightKey))
    {
        double step = key.getModifiers().isShiftDown() ? 5.0 : 1.0;
        if (key.isKeyCode(juce::KeyPress::leftKey))
            step = -step;
        // Steps back stop at the start: from 0.4 s, left gives -0.6 and so seeks to 0. The far end
        // is not limited here.
        seek(std::max(model.playhead() + step, 0.0));
        return true;
    }
    if (c == '+' || c == '=')
    {
        zoom(2.0);
        return true;
    }
    if (c == '-' || c == '_')
    {
        zoom(0.5);
        return true;
    }
    if (key.isKeyCode(juce::KeyPress::escapeKey))
    {
        // Escape does one thing per press: with a panel open it closes the panels and playback
        // goes on, and only with none open does it stop.
        if (!closePanels())
            stop();
        return true;
    }
    return false;
}

std::optional<Measured> DeskScreen::keptMeasuring(juce::File const& source)
{
    // keptFile changes only on a hit; when nothing is kept for this source it still names the
    // earlier file.
    auto kept = ProjectStore::keptSource(ProjectFolder::folderFor(source), source);
    if (kept)
        keptFile = source;
    return kept;
}

// Works as a toggle: a second call while the panel is visible closes it. The area is not used,
// which is why showAllProjects() can pass an empty one.
void DeskScreen::showProjects(juce::Rectangle<int> area)
{
    juce::ignoreUnused(area);
    if (recent.isVisible())
    {
        recent.close();
        return;
    }
    closePanels();
    juce::File const current = trackFile();
    recent.show(current);
    recent.toFront(false);
}

void DeskScreen::showAllProjects()
{
    // The check is needed because showProjects() would close a panel that is already open.
    if (!recent.isVisible())
        showProjects({});
}

std::vector<meter::TrackScreen::RecentFile> DeskScreen::recentFiles(int limit) const
{
    // Without a track this is an empty File. The test against juce::File() below then keeps a row
    // whose own source is empty from being marked as open.
    juce::File const current = trackFile();
    std::vector<RecentFile> files;
    for (auto const& row : recentProjects(limit))
    {
        // Opened from its original, the project is as current as when opened from its copy, as
        // the recent panel marks it.
        bool const open =
            current != juce::File() && (current == row.folder || current == row.file || current == row.source);
        files.push_back({row.folder.getFileName(), row.folder, open});
    }
    return files;
}

bool DeskScreen::hasProject() const { return projectSource() != juce::File(); }

void DeskScreen::showKeys(std::vector<std::pair<juce::String, juce::String>> rows)
{
    closePanels();
    dialog.ask(dialogHost(), deskcards::keys(std::move(rows)), {}, {});
}

std::vector<std::pair<juce::String, juce::String>> DeskScreen::deskKeys() { return deskcards::deskKeys(); }

void DeskScreen::showVersion(juce::String text, std::function<bool()> hook)
{
    if (legend)
        legend->setVersion(std::move(text), std::move(hook));
}

void DeskScreen::useSettings(juce::PropertiesFile& file)
{
    // While the pointer is null, keepScroll() and keepOwn() do nothing, so a change set off by
    // reading cannot write to the file before everything has been read. The file is held by
    // address and must outlive its use here.
    settings = nullptr;
    recent.setSort(RecentSort::kept(file));
    desksettings::read(file, desk);
    settings = &file;
}

void DeskScreen::keepScroll()
{
    if (settings != nullptr)
        desksettings::keepScroll(*settings, desk);
}

void DeskScreen::keepOwn()
{
    if (settings != nullptr)
        desksettings::keepOwn(*settings, desk);
}

void DeskScreen::measuringChanged()
{
    // A starting measurement closes the recent panel; the end of one only lays the screen out
    // again.
    if (!model.measuring().empty())
        recent.close();
    resized();
}

void DeskScreen::useConsent(meter::UsageConsent& usage)
{
    consent = &usage;
    if (!setup)
        return;
    setup->offerUsage(consent);
    resized();
}

void DeskScreen::windowShown()
{
    if (consent != nullptr && consent->answer() == meter::UsageConsent::Answer::notAsked)
        askUsage();
}

void DeskScreen::askUsage()
{
    if (consent == nullptr)
        return;
    // The answers hold the consent object itself, not the screen, so it must live at least as long
    // as the card.
    auto* asked = consent;
    dialog.ask(dialogHost(), deskcards::usage(), [asked] { asked->setAllowed(true); },
               [asked] { asked->setAllowed(false); });
}

void DeskScreen::askClearProject()
{
    if (!hasProject())
        return;
    closePanels();
    // The card may be answered much later, so the source is copied now and compared then. If
    // another project has been opened meanwhile, or the screen is gone, a yes does nothing.
    juce::File const source = projectSource();
    juce::Component::SafePointer<DeskScreen> safe(this);
    // One master whose file the runner keeps is enough to change the card's wording.
    bool const keepsOpened = std::any_of(desk.masters.begin(), desk.masters.end(),
                                         [&](Master const& m) { return runner.keeps(m.file); });
    dialog.ask(dialogHost(), deskcards::clearProject(source.getFileName(), keepsOpened),
               [safe, source] {
                   if (auto* screen = safe.getComponent(); screen != nullptr && screen->projectSource() == source)
                       screen->resetProject();
               },
               {});
}

void DeskScreen::askClipped()
{
    if (!hasProject())
        return;
    // Guarded as in askClearProject(): consent given for one project must not count for another
    // opened while the card was up.
    juce::File const source = projectSource();
    juce::Component::SafePointer<DeskScreen> safe(this);
    dialog.ask(dialogHost(), deskcards::clipped(),
               [safe, source] {
                   if (auto* screen = safe.getComponent(); screen != nullptr && screen->projectSource() == source)
                       screen->runner.consentClipped();
               },
               {});
}

void DeskScreen::resetProject()
{
    if (notesPanel)
        notesPanel->close();
    runner.reset();
    desk.setLeastHeight(66, false, false);
}

// First step of deleting the open project. A yes leads to deleteProject(), which closes it, then
// to trashProject() and, only when no Trash takes the folder, through a second card to
// removeProjectForGood(). Each later step checks again or reports why the folder stays.
void DeskScreen::askDeleteProject()
{
    auto const& project = runner.folder();
    if (!project)
        return;
    closePanels();
    // Copied because project refers to the runner's own value, which can change before the card is
    // answered.
    juce::File const folder = project->folder;
    juce::File const source = projectSource();
    switch (deskcards::deleteStep(ProjectFolder::isProject(folder), ProjectFolder::mayTrash(folder, source)))
    {
    case deskcards::DeleteStep::folderKept:
        dialog.ask(dialogHost(), deskcards::notDeletedTrash(folder.getFullPathName()), {}, {});
        return;
    case deskcards::DeleteStep::holdsSource:
        dialog.ask(dialogHost(), deskcards::notDeletedInside(source.getFileName()), {}, {});
        return;
    case deskcards::DeleteStep::ask:
        break;
    }
    juce::Component::SafePointer<DeskScreen> safe(this);
    dialog.ask(dialogHost(), deskcards::deleteProject(source.getFileName(), ProjectFiles::trashGivesBack()),
               [safe, folder] {
                   if (auto* screen = safe.getComponent())
                       screen->deleteProject(folder);
               },
               {});
}

void DeskScreen::deleteProject(juce::File const& folder)
{
    auto const& project = runner.folder();
    // Taken before closing, since projectSource() is empty once no project is open and
    // trashProject() still needs it.
    juce::File const source = projectSource();
    // Checked again because time has passed since the question: the same folder must still be the
    // open project, and it must still be one that may go.
    if (!project || project->folder != folder || !ProjectFolder::mayTrash(folder, source))
        return;
    // The order matters: stop the runner, close the project, wait for file work, and only then
    // touch the folder.
    runner.stop();
    if (onClose)
        onClose();
    else
        model.clear();
    // If closing did not go through, the project is still in use and its folder is left alone.
    if (hasProject())
        return;
    // File work still running after the wait may still write into the folder: keep it then.
    if (!runner.settle(10000))
    {
        recent.refresh();
        dialog.ask(dialogHost(), deskcards::notDeletedBusy(folder.getFullPathName()), {}, {});
        return;
    }
    trashProject(folder, source);
}

void DeskScreen::trashProject(juce::File folder, juce::File source)
{
    // With no hook set, EINVAL leads to the card that says why the folder stays, not to the offer
    // to delete for good.
    int const error = trashFolder ? trashFolder(folder) : EINVAL;
    // Refreshed before the result is looked at, so the list matches the disk after a failure as
    // well.
    recent.refresh();
    if (error == 0)
        return;
    if (error != EXDEV)
    {
        dialog.ask(dialogHost(), deskcards::notDeletedTrash(folder.getFullPathName(), error), {}, {});
        return;
    }
    juce::Component::SafePointer<DeskScreen> safe(this);
    dialog.ask(dialogHost(), deskcards::projectForGood(folder.getFullPathName()),
               [safe, folder, source] {
                   if (auto* screen = safe.getComponent())
                       screen->removeProjectForGood(folder, source);
               },
               {});
}

void DeskScreen::removeProjectForGood(juce::File folder, juce::File source)
{
    // Only a project folder that is not open again and does not hold the file it was opened from.
    auto const& project = runner.folder();
    // The second card can stay open while the user opens the project again, so the conditions are
    // tested at the last moment. When one fails, nothing is deleted and no card appears.
    if ((project && project->folder == folder) || !ProjectFolder::isProject(folder)
        || !ProjectFolder::mayTrash(folder, source))
        return;
    int error = 0;
    bool const gone = ProjectFiles::removeForGood(folder, &error);
    recent.refresh();
    if (!gone)
        dialog.ask(dialogHost(), deskcards::notDeletedForGood(folder.getFullPathName(), error), {}, {});
}

void DeskScreen::tell(juce::String const& title, juce::String const& text)
{
    dialog.ask(dialogHost(), meter::ConfirmDialog::notice(title, text), {}, {});
}

} // namespace orvello::vantrel
