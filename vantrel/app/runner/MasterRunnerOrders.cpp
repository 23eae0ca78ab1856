/*
 * Turns the desk's orders into jobs and file changes: masters and precise fits are made, held,
 * launched, cancelled, deleted and saved here. A new master goes through start(), which without
 * consent to clipping holds it until the core's verdict is known, and then to launch(), which
 * sends it to the pool with a relay that reports back. The verdicts, the consent and the
 * askedClipped flag are shared by these steps, so that many held masters lead to one question.
 * Steps pass master numbers and look the master up again, because it may have left the desk in
 * between. Before a master's file is made again or deleted, keeps() is asked whether the project
 * was opened from it.
 */
#include "vantrel/app/runner/MasterRunner.h"

#include "jobs/MasterJob.h"
#include "measure/SpokenLanguage.h"
#include "targets/TargetNames.h"
#include "vantrel/app/store/ProjectFiles.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>
#include <filesystem>
#include <set>
#include <system_error>

namespace orvello::vantrel
{

namespace
{

/** The keys whose masters carry the desk's character. */
bool takesCharacter(const std::string& key)
{
    return isRule4ModeKey(key);
}

/** Whether desk master m stands for a wish of key under the desk's character and own numbers. */
bool standsFor(const Master& m, const std::string& key, const Desk& desk)
{
    // A precise fit does not stand for a wish, so asking for its target still makes an ordinary
    // master.
    if (m.targetKey != key || m.fitOf != 0)
        return false;
    // An ordinary failure is passed over, so asking again makes a new master. One refused for
    // clipping still matches, which lets master() bring the question back instead of adding a
    // second master.
    if (m.state == MasterState::failed && !m.clippedRefused)
        return false;
    // With the desk on warm, a key outside the rule-4 modes is still compared as neutral;
    // otherwise its existing master would not match and each order would add another.
    const Character wanted = takesCharacter(key) ? desk.character : Character::neutral;
    if (m.character != wanted)
        return false;
    // Both numbers must be equal: an own master made at -14 LUFS and -1 dBTP does not match once
    // the desk says -13 and -1, so a new one is made.
    if (key == "own")
        return m.own && m.own->lufs == desk.own.lufs && m.own->dbtp == desk.own.dbtp;
    return true;
}

/** Whether two paths name one existing file, links resolved. */
bool sameFile(const juce::File& a, const juce::File& b)
{
    // Equal paths match even when no such file exists. The check below needs existing files; its
    // error_code form reports a failure instead of throwing, and a failure counts as different
    // files.
    if (a == b)
        return true;
    std::error_code failure;
    return std::filesystem::equivalent(a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), failure)
           && !failure;
}

} // namespace

std::string MasterRunner::nameOf(const std::string& key)
{
    for (const TargetChoice& choice : targetChoices())
        if (choice.key == key)
            return choice.name;
    return key;
}

std::string MasterRunner::nameOf(const std::string& key, Character character, const TargetNumbers& own)
{
    std::string name = key == "own" ? ownTargetName(own) : nameOf(key);
    if (takesCharacter(key) && character == Character::warm)
        name += " Warm";
    return name;
}

void MasterRunner::master(const std::vector<std::string>& keys)
{
    if (!projectFolder)
        return;
    // Each new order may put the clipping question once more, even if it was put away before.
    askedClipped = false;
    int remembered = 0;
    std::vector<int> refused;
    for (const std::string& key : keys)
    {
        // The search is repeated for each key, so a key named twice finds the master its first
        // mention added.
        const auto match = std::find_if(desk.masters.begin(), desk.masters.end(),
                                        [&](const Master& m) { return standsFor(m, key, desk); });
        if (match == desk.masters.end())
        {
            const std::string name = nameOf(key, desk.character, desk.own);
            Master& m = desk.add(key, name, reserved(key, name, 0));
            m.character = takesCharacter(key) ? desk.character : Character::neutral;
            if (key == "own")
                m.own = desk.own;
            const int n = m.number;
            // start() does nothing without the decoded source, so until then the number is parked
            // in the waiting list.
            if (decoded)
                start(n);
            else
                waiting.push_back(n);
            // The first master made or matched is remembered. One found refused for clipping is
            // not, so it does not become the active one.
            if (remembered == 0)
                remembered = n;
        }
        else if ((match->state == MasterState::failed && match->clippedRefused) || match->held == MasterHold::forAnswer)
        {
            // Collected now and handled after the loop, each number once even when its key was
            // repeated.
            if (std::find(refused.begin(), refused.end(), match->number) == refused.end())
                refused.push_back(match->number);
        }
        else if (remembered == 0)
            remembered = match->number;
    }
    // One target asked, even when named twice, makes its master the one heard.
    if (std::set<std::string>(keys.begin(), keys.end()).size() == 1 && remembered != 0)
        desk.setActive(remembered);
    for (const int n : refused)
        refusedClipped(n);
}

void MasterRunner::fit(int n)
{
    if (!projectFolder || !desk.fits(n))
        return;
    // A copy, so that nothing below depends on the parent's place on the desk once another master
    // is added.
    const Master parent = *desk.find(n);
    Master& m = desk.add(parent.targetKey, parent.targetName, reserved(parent.targetKey, parent.targetName, n));
    m.character = parent.character;
    m.own = parent.own;
    m.fitOf = n;
    const int precise = m.number;
    desk.reshaped();
    if (decoded)
        start(precise);
    else
        waiting.push_back(precise);
}

int MasterRunner::reserved(const std::string& key, const std::string& name, int fitOf)
{
    if (!projectStore || !projectFolder)
        return 0;
    // The file name is worked out from a temporary master, because the number has to be reserved
    // before the desk makes the real one.
    Master named;
    named.targetName = name;
    named.fitOf = fitOf;
    // The last argument is the number before the desk's next one: with nextNumber at 5 it is 4.
    return projectStore->reserve(*projectFolder, key, name, fileNameOf(named), desk.nextNumber - 1);
}

void MasterRunner::forgetUnwritten()
{
    if (!projectStore)
        return;
    // A master shown from another window is skipped, since its number belongs to that window's
    // work, and one whose file exists keeps its row.
    for (const Master& m : desk.masters)
        if ((m.state == MasterState::waiting || m.state == MasterState::running || m.state == MasterState::failed)
            && !m.file.existsAsFile() && std::find(elsewhere.begin(), elsewhere.end(), m.number) == elsewhere.end())
            projectStore->forget(m.number);
}

MasterOrder MasterRunner::orderOf(const Master& m) const
{
    MasterOrder order;
    order.target = m.targetKey;
    // Without own numbers the order keeps its default loudness and peak fields, and the target key
    // decides.
    if (m.own)
    {
        order.lufs = m.own->lufs;
        order.tp = m.own->dbtp;
    }
    order.gradeDamage = true;
    order.clippedConsent = clippedConsent;
    order.warm = m.character == Character::warm;
    // A fit that already has results is ordered with the drive and ceiling it ended on, so
    // launch() can make it again as an ordinary job without its parent.
    if (m.fitOf != 0 && m.facts && m.facts->rule4)
    {
        order.driveDb = m.facts->rule4->driveDb;
        order.ceilingLufs = m.facts->rule4->ceilingLufs;
    }
    return order;
}

void MasterRunner::start(int n)
{
    Master* m = desk.find(n);
    // The file the project was opened from is never made again: that would write over it.
    if (m == nullptr || !decoded || keeps(m->file))
        return;
    // Without consent the question about a clipping original comes before any work: a master
    // waits for the core's verdict on it, and, when refused, for the user's answer. A master
    // that was made before, and its precise fits, the core took already.
    if (!clippedConsent && m->fitOf == 0 && !m->facts)
    {
        // No verdict yet holds the master for the verdict, a refusal holds it for the user's
        // answer, and an acceptance goes on to launch().
        const std::optional<bool> taken = verdictOf(*m);
        if (!taken || !*taken)
        {
            hold(n, taken ? MasterHold::forAnswer : MasterHold::forVerdict);
            return;
        }
    }
    launch(n);
}

std::optional<bool> MasterRunner::verdictOf(const Master& m) const
{
    // The presence of own numbers is compared first, so both sides hold them when they are read. A
    // verdict for -14 and -1 says nothing about -13 and -1.
    for (const Verdict& v : verdicts)
        if (v.key == m.targetKey && v.character == m.character && v.own.has_value() == m.own.has_value()
            && (!v.own || (v.own->lufs == m.own->lufs && v.own->dbtp == m.own->dbtp)))
            return v.taken;
    return std::nullopt;
}

void MasterRunner::hold(int n, MasterHold why)
{
    Master* m = desk.find(n);
    if (m == nullptr)
        return;
    m->state = code(MasterState::waiting);
    // A held master has no pool job; cancel() recognises it by its waiting state and its hold
    // instead.
    m->job = 0;
    m->held = code(why);
    m->progress = MasterProgress{};
    // The bar starts where the source measurement stands, because that is what the master is
    // waiting for.
    if (why == MasterHold::forVerdict && measurement)
        m->progress.bar = measurement->fraction();
    m->afterProgress.reset();
    m->swap.reset();
    m->failure.clear();
    m->clippedRefused = false;
    desk.moved(n);
    if (why == 1)
    {
        // The timer ticks every 250 ms from here; the direct look spares a wait for the first tick
        // when the measurement has already finished.
        startTimer(250);
        checkHeld();
        return;
    }
    if (!askedClipped)
    {
        // Set before the callback, so that a master held while the callback runs does not ask a
        // second time.
        askedClipped = true;
        if (onClippedRefused)
            onClippedRefused();
    }
}

namespace
{
/** Keeps the reason a job that makes nothing was refused for. */
struct RefusalKept : MasterObserver
{
    // Stays at told unless the job reports something else, so a job that gives no reason is not
    // taken for a clipping refusal.
    FailReason reason = FailReason::told;
    void failed(std::string, FailReason why) override { reason = why; }
};
} // namespace

void MasterRunner::checkHeld()
{
    std::vector<int> held;
    for (const Master& m : desk.masters)
        if (m.state == MasterState::waiting && m.held == MasterHold::forVerdict)
            held.push_back(m.number);
    // One batch is asked about at a time. Masters held meanwhile are picked up when verdictsIn()
    // calls back here.
    if (held.empty() || !measurement || checking)
        return;
    const double fraction = measurement->fraction();
    // A master is announced to the desk as moved only if its bar really changed, not at each look.
    for (const int n : held)
        if (Master* m = desk.find(n); m != nullptr && m->progress.bar != fraction)
        {
            m->progress.bar = fraction;
            desk.moved(n);
        }
    if (!measurement->done())
        return;
    // Reached only after done(), so the message thread is not left waiting for the measuring to
    // finish.
    if (!measurement->await(std::atomic<bool>{false}, {}))
    {
        // Nothing to ask the core with: the jobs measure and answer for themselves.
        for (const int n : held)
            launch(n);
        return;
    }
    checking = true;
    std::vector<std::pair<int, MasterOrder>> orders;
    // The orders are built here on the message thread, because the file work must not read the
    // desk.
    for (const int n : held)
        orders.emplace_back(n, orderOf(*desk.find(n)));
    // The lambda holds the source and the measurement itself, so they outlive a change of project;
    // the guard then drops the answer.
    afterIo([g = guard(), source = decoded, measured = measurement, orders] {
        std::vector<std::pair<int, bool>> taken;
        const auto never = std::make_shared<const std::atomic<bool>>(false);
        for (const auto& [n, order] : orders)
        {
            auto kept = std::make_shared<RefusalKept>();
            MasterJob job(source, order, kept, never, measured, std::numeric_limits<double>::quiet_NaN(),
                          std::chrono::steady_clock::now());
            const bool admitted = job.admitted();
            // Only a clipping refusal counts as not taken. A job refused for another reason, say
            // told, is entered as taken, so that it is launched and the real job reports its own
            // failure.
            taken.emplace_back(n, admitted || kept->reason != FailReason::clippedSource);
        }
        post(g, [taken](MasterRunner& runner) { runner.verdictsIn(taken); });
    });
}

void MasterRunner::verdictsIn(const std::vector<std::pair<int, bool>>& taken)
{
    // Cleared first, or the look at the end of this method would return at once.
    checking = false;
    for (const auto& [n, ok] : taken)
    {
        Master* m = desk.find(n);
        if (m == nullptr)
            continue;
        // Masters with the same key, character and own numbers share one entry, and later ones
        // find it in start() without asking the core.
        if (!verdictOf(*m))
            verdicts.push_back(Verdict{m->targetKey, m->character, m->own, ok});
        // A master cancelled or started while the core was asked is left as it is; its verdict is
        // still kept.
        if (m->state != MasterState::waiting || m->held != MasterHold::forVerdict)
            continue;
        // Consent may have come after the orders were built, in which case a refusal no longer
        // holds the master back.
        if (ok || clippedConsent)
            launch(n);
        else
            hold(n, MasterHold::forAnswer);
    }
    // Masters held while the core was asked are asked about at the next look.
    checkHeld();
}

void MasterRunner::declineClipped()
{
    for (Master& m : desk.masters)
        if (m.state == MasterState::waiting && m.held == MasterHold::forAnswer)
        {
            // Ending as failed with clippedRefused set keeps the master matching its target, so
            // choosing it again asks again, and a later consent starts it.
            m.held = code(MasterHold::none);
            m.state = code(MasterState::failed);
            m.clippedRefused = true;
            m.failure = i18n::Phrasebook::shared().text("clippedRefused").toStdString();
            desk.moved(m.number);
        }
}

void MasterRunner::launch(int n)
{
    Master* m = desk.find(n);
    // Checked again here because checkHeld() and verdictsIn() launch without passing through
    // start().
    if (m == nullptr || !decoded || keeps(m->file))
        return;
    m->held = code(MasterHold::none);
    m->state = code(MasterState::running);
    m->progress = MasterProgress{};
    m->afterProgress.reset();
    m->swap.reset();
    m->failure.clear();
    m->clippedRefused = false;
    // The relay takes the consent as it is now, the same value orderOf() puts in the order, so a
    // refusal is reported to suit the job that was sent.
    auto relay = Relay::make(guard(), n, clippedConsent);
    countMemory(*m, *relay);
    MasterOrder order = orderOf(*m);
    // Ordinary masters, and fits that already have their own rule-4 results, go as plain jobs; a
    // first fit needs its parent below.
    if (m->fitOf == 0 || (m->facts && m->facts->rule4))
    {
        const std::uint64_t job = pool().enqueue(decoded, std::move(order), relay);
        if (Master* started = desk.find(n))
        {
            started->job = job;
            desk.moved(n);
        }
        return;
    }
    const Master* parent = desk.find(m->fitOf);
    // A fit starts from its parent's take and damage score. If the parent was deleted while the
    // fit waited, or lacks either, the fit is dropped.
    if (parent == nullptr || !parent->facts || !parent->facts->rule4 || !parent->damageScore)
    {
        drop(n, FitOutcome::none);
        return;
    }
    FitOrder fitOrder;
    fitOrder.order = std::move(order);
    fitOrder.take = *parent->facts->rule4;
    fitOrder.lufs = parent->facts->integratedLufs;
    // When the facts hold no finite loudness, the parent's measurement stands in: a NaN there with
    // a measured -14.2 gives -14.2, and kUnknown if that is absent too.
    if (!std::isfinite(fitOrder.lufs) && parent->measured)
        fitOrder.lufs = parent->measured->report.integrated.value_or(kUnknown);
    fitOrder.odg = parent->damageScore->odg;
    const std::uint64_t job = pool().fit(decoded, std::move(fitOrder), relay);
    if (Master* started = desk.find(n))
    {
        started->job = job;
        desk.moved(n);
    }
}

void MasterRunner::countMemory(const Master& m, Relay& relay)
{
    // A second master started while the first is still counted joins the same count and budget;
    // the budget is read anew once nothing is counted.
    if (!memory || !memory->counting())
    {
        std::optional<double> budget;
        if (runBudget)
            budget = runBudget(*decoded);
        else
            budget = DeskMemory::budgetBeside(decodedBytes(*decoded));
        // The pool's functions below hold this count by value, so it lives on for them even after
        // the member is replaced.
        memory = std::make_shared<DeskMemory>(budget);
        // A damage stop makes a try ahead only where this run's count holds its source with the
        // tries: none takes memory another running master of the desk was counted on. Masters
        // started from now on ask this count; those of an earlier run have ended.
        pool().askRoomAhead([count = memory](const SourceAudio& source) { return count->holdAhead(source); });
        // A grading keeps its renderings only where this count holds them too, and a stop that
        // searches is counted more from then on: the command line's two answers.
        pool().askRoomToKeep([count = memory](const SourceAudio& source, double) { return count->keeps(source); });
        pool().tellSearches([count = memory](const SourceAudio& source) { count->searches(source); });
    }
    // The relay carries the token, so the count ends with the job's last hold on it, also when
    // launch() drops a fit before sending it.
    relay.keepCounted(DeskMemory::count(memory, decoded, m.targetKey));
}

void MasterRunner::drop(int n, FitOutcome outcome)
{
    // The master leaves the desk before the callback runs, so whoever is told finds the desk
    // already without it.
    discard(n);
    if (onFitEnded)
        onFitEnded(outcome);
}

void MasterRunner::cancel(int n)
{
    Master* m = desk.find(n);
    if (m == nullptr)
        return;
    if (m->job != 0)
    {
        const std::uint64_t job = m->job;
        // A finished master stays finished: only the work after it is given up, so its job and
        // progress are cleared here. A running one keeps its job number until the relay reports
        // the end.
        if (m->state >= code(MasterState::mastered))
        {
            m->job = 0;
            m->afterProgress.reset();
        }
        if (masterPool)
            masterPool->cancel(job);
        if (Master* past = desk.find(n); past != nullptr && past->state >= code(MasterState::mastered))
            desk.moved(n);
    }
    // A master waiting for the source has no job that could report the cancel, so it is failed
    // directly. Its number leaves the list first, or it would still be counted among those to
    // start.
    if (const auto w = std::find(waiting.begin(), waiting.end(), n); w != waiting.end())
    {
        waiting.erase(w);
        failed(n, ShellWords::say("failCancelled"), FailReason::told);
    }
    else if (m->state == MasterState::waiting && m->held != MasterHold::none)
    {
        // With the hold cleared, a verdict still on its way finds nothing to launch in
        // verdictsIn().
        m->held = code(MasterHold::none);
        failed(n, ShellWords::say("failCancelled"), FailReason::told);
    }
}

void MasterRunner::stop()
{
    // The numbers are gathered first, because cancelling can change the desk's masters while they
    // are being walked.
    std::vector<int> live;
    for (const Master& m : desk.masters)
        if (m.state == MasterState::waiting || m.state == MasterState::running)
            live.push_back(m.number);
    for (const int n : live)
        cancel(n);
}

bool MasterRunner::keeps(const juce::File& file) const
{
    // A master without a file yet has the empty file, which must not count as kept, or it could
    // not be started.
    if (file == juce::File())
        return false;
    if (sourceFile != juce::File() && sameFile(file, sourceFile))
        return true;
    if (!projectStore)
        return false;
    // The database is asked as well, since the name it holds can differ from the one this window
    // opened. A name that is not an absolute path is ignored.
    const juce::String named = projectStore->source();
    return juce::File::isAbsolutePath(named) && sameFile(file, juce::File(named));
}

void MasterRunner::remove(int n)
{
    const Master* m = desk.find(n);
    if (m == nullptr)
        return;
    // Copied, because cancel() below may change the master or take it off the desk.
    const juce::File file = m->file;
    // Checked before cancel(), so that a master which has to stay is not disturbed.
    if (keeps(file))
    {
        if (onKept)
            onKept(Kept::opened, file, 0);
        return;
    }
    cancel(n);
    int error = 0;
    if (file.existsAsFile() && !ProjectFiles::trash(file, &error))
    {
        // EXDEV means that no Trash can take the file, and the user can then be offered deletion
        // for good; other errors are only told.
        if (error == EXDEV && onNoTrash)
            onNoTrash(n, file);
        else if (onKept)
            onKept(Kept::notTrashed, file, error);
        return;
    }
    // The row goes only after the file has gone, so a failed move leaves file, row and desk entry
    // together.
    if (projectStore)
        projectStore->forget(n);
    desk.remove(n);
}

void MasterRunner::removeForGood(int n, const juce::File& file)
{
    const Master* m = desk.find(n);
    // The file must be the one the user was asked about: if master n has been given another since,
    // nothing is deleted.
    if (m == nullptr || m->file != file || file == juce::File() || keeps(file))
        return;
    cancel(n);
    int error = 0;
    if (file.existsAsFile() && !ProjectFiles::removeForGood(file, &error))
    {
        if (onKept)
            onKept(Kept::notDeleted, file, error);
        return;
    }
    if (projectStore)
        projectStore->forget(n);
    desk.remove(n);
}

void MasterRunner::discard(int n)
{
    cancel(n);
    // Looked up after the cancel, which may have changed the master. A kept file stays on disk
    // although its row and desk entry go.
    if (const Master* m = desk.find(n); m != nullptr && m->file.existsAsFile() && !keeps(m->file))
        ProjectFiles::remove(m->file);
    if (projectStore)
        projectStore->forget(n);
    desk.remove(n);
}

void MasterRunner::reset()
{
    if (!projectFolder)
        return;
    // The pool is told directly instead of through cancel(), since all masters are about to go and
    // none needs to be shown as failed.
    if (masterPool)
        for (const Master& m : desk.masters)
            if (m.job != 0)
                masterPool->cancel(m.job);
    // Raised before any file is deleted, so that reports already posted by the cancelled jobs are
    // dropped and cannot reach the project opened again below.
    raiseGeneration();
    // The file the project was opened from stays, and its master with it.
    std::vector<int> kept;
    for (const Master& m : desk.masters)
    {
        if (keeps(m.file))
            kept.push_back(m.number);
        else if (m.file.existsAsFile())
            ProjectFiles::remove(m.file);
    }
    // This second pass takes the master files in the folder that no master on the desk names.
    for (const ProjectFolder::Found& found : projectFolder->masters())
        if (!keeps(found.file))
            ProjectFiles::remove(found.file);
    desk.clear();
    // Spares the rows of the kept masters, so that opening the project again can restore them.
    if (projectStore)
        projectStore->forgetAll(kept);
    openProject(sourceFile, true);
}

void MasterRunner::consentClipped()
{
    if (!projectFolder)
        return;
    // Set before the masters are started, because start() would otherwise hold them again and
    // their orders would go out without it.
    clippedConsent = true;
    if (projectStore)
        projectStore->putClippedConsent(true);
    std::vector<int> refused;
    // Takes the masters refused earlier and those on hold, whether for the verdict or for the
    // answer.
    for (const Master& m : desk.masters)
        if ((m.state == MasterState::failed && m.clippedRefused) || (m.state == MasterState::waiting && m.held != MasterHold::none))
            refused.push_back(m.number);
    for (const int n : refused)
        start(n);
}

void MasterRunner::refusedClipped(int n)
{
    if (clippedConsent)
    {
        start(n);
        return;
    }
    if (Master* m = desk.find(n); m != nullptr && m->state == MasterState::waiting && m->held == MasterHold::forAnswer)
    {
        // The question was put away unanswered: it is asked again.
        hold(n, MasterHold::forAnswer);
        return;
    }
    // Masters that failed as refused share one question; they stay failed until consentClipped()
    // starts them.
    if (askedClipped)
        return;
    askedClipped = true;
    if (onClippedRefused)
        onClippedRefused();
}

juce::String MasterRunner::save(int n, const juce::File& to, files::Delivery delivery) const
{
    const Master* m = desk.find(n);
    if (m == nullptr || m->file == juce::File() || !m->file.existsAsFile())
        return i18n::Phrasebook::shared().text("masterNotMadeYet");
    const juce::String cannotWrite =
        juce::String::fromUTF8(ShellWords::say("failCannotWrite", {to.getFullPathName().toStdString()}).c_str());
    // Links are resolved, so a link to the master or the source is refused too; writing there
    // would overwrite the very file being read or the original.
    if (sameFile(to, m->file) || (sourceFile != juce::File() && sameFile(to, sourceFile)))
        return cannotWrite;
    if (!to.exists())
        return juce::String::fromUTF8(files::convert(m->file, to, delivery).c_str());
    // Replacing: the new file is made whole beside the old one, which stays until the rename.
    const juce::File beside = to.getParentDirectory().getNonexistentChildFile(
        "." + to.getFileNameWithoutExtension() + ".saving", to.getFileExtension(), false);
    // For Song.wav the file beside it is .Song.saving.wav, or a numbered variant if that name is
    // taken.
    const std::string error = files::convert(m->file, beside, delivery);
    if (!error.empty())
    {
        beside.deleteFile();
        return juce::String::fromUTF8(error.c_str());
    }
    std::error_code failure;
    // Both names lie in one directory, so the rename replaces the old file without copying. If it
    // fails, the old file is still there and only the new one is removed.
    std::filesystem::rename(beside.getFullPathName().toStdString(), to.getFullPathName().toStdString(), failure);
    if (failure)
    {
        beside.deleteFile();
        return cannotWrite;
    }
    return {};
}

} // namespace orvello::vantrel
