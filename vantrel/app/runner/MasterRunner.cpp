#include "vantrel/app/runner/MasterRunner.h"

#include "core/session/SourceAnalysisFile.h"
#include "core/session/records/measurement/SourceKey.h"
#include "jobs/DamageRounds.h"
#include "jobs/SourceLoad.h"
#include "meter/i18n/Languages.h"
#include "measure/SpokenLanguage.h"
#include "targets/TargetKeys.h"
#include "targets/TargetMenu.h"
#include "targets/TargetNames.h"
#include "vantrel/app/store/FileSamples.h"
#include "vantrel/app/store/ProjectFiles.h"
#include "vantrel/app/store/KeptAnalysis.h"
#include "vantrel/app/runner/MasterFileWork.h"
#include "vantrel/app/store/SourceSamples.h"
#include "vantrel/app/VantrelWords.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace orvello::vantrel
{

namespace
{

/** Why a kept measurement whose headline readings are not the desk's is not used. */
constexpr const char* kDiffersFromTheDesk =
    "was not used: its loudness or true peak differs from the desk's own measurement of the source.";

bool sameView(const Desk::View& a, const Desk::View& b)
{
    return a.originalHidden == b.originalHidden && a.originalWave == b.originalWave && a.listening == b.listening
           && a.shown == b.shown && a.places == b.places && a.onOriginal == b.onOriginal
           && a.chosenMaster == b.chosenMaster && a.grScaleDb == b.grScaleDb && a.leastHeight == b.leastHeight
           && a.fixedHeight == b.fixedHeight && a.drawerOpen == b.drawerOpen && a.onSwitch == b.onSwitch
           && a.preRollSeconds == b.preRollSeconds;
}

/** The gentler try of a damage stop that master m's file was kept as, by the name it was
    written under (its target's name and the try in parentheses); 0 for any other file. */
int gentlerTryOf(const Master& m, const ProjectFolder& folder)
{
    const juce::String stem = m.file.getFileNameWithoutExtension();
    if (!stem.endsWithChar(')'))
        return 0;
    const int open = stem.lastIndexOf(" (");
    const juce::String digits = open < 0 ? juce::String() : stem.substring(open + 2, stem.length() - 1);
    if (digits.isEmpty() || !digits.containsOnly("0123456789") || digits.length() > 4)
        return 0;
    const int k = digits.getIntValue();
    const std::string name = m.targetName + " (" + std::to_string(k) + ")";
    return k > 0 && folder.masterFile(m.number, name).getFileName() == m.file.getFileName() ? k : 0;
}

/** The try of master m's damage stop that `file` was named for (m's number and target name, the
    try in parentheses); 0 for any other name. */
int tryNamed(const Master& m, const juce::File& file, const ProjectFolder& folder)
{
    Master named;
    named.number = m.number;
    named.targetName = m.targetName;
    named.file = file;
    return gentlerTryOf(named, folder);
}

/** Whether two files are tries of one master as the desk writes them: both WAV of 32-bit
    floats (the form it keeps every master in) of the same rate, channels and length. */
bool triesOfOneMaster(const juce::File& a, const juce::File& b)
{
    juce::WavAudioFormat wav;
    const auto readerOf = [&](const juce::File& file) {
        return std::unique_ptr<juce::AudioFormatReader>(wav.createReaderFor(file.createInputStream().release(), true));
    };
    const auto one = readerOf(a);
    const auto other = readerOf(b);
    return one != nullptr && other != nullptr && one->usesFloatingPointData && other->usesFloatingPointData
           && one->bitsPerSample == 32 && other->bitsPerSample == 32 && one->sampleRate == other->sampleRate
           && one->numChannels == other->numChannels && one->lengthInSamples == other->lengthInSamples;
}

/** Whether a restored master can be made again: not of a withdrawn target, and warm only where
    its target takes a character. */
bool remakeable(const Master& m)
{
    const bool takesCharacter = m.targetKey == "curve4Nuke" || isKeyIn(kRule4Modes, m.targetKey);
    return !isKeyIn(kWithdrawnTargets, m.targetKey) && (m.character != Character::warm || takesCharacter);
}

} // namespace

MasterRunner::MasterRunner(Desk& d) : desk(d), alive(std::make_shared<int>(0))
{
    useDeskWords();
    desk.listeners.add(this);
    desk.notes.setKeeper(this);
    i18n::Phrasebook::shared().listeners.add(this);
    languageChanged();
}

MasterRunner::~MasterRunner()
{
    stopTimer();
    // A replaced master's file left for a second try is not left behind by the program's end.
    replacedRetry.cancel();
    retryReplaced(true);
    if (projectStore)
    {
        rememberPlace();
        forgetUnwritten();
    }
    // A measurement that ended since the timer last looked is kept as well, and a keep the file
    // work has not begun is written here: the file work drops it on its end.
    keepAnalysis();
    keepUnfinished();
    for (const QueuedKeep& k : queuedKeeps)
        if (!k.taken->exchange(true))
            k.write();
    i18n::Phrasebook::shared().listeners.remove(this);
    desk.notes.setKeeper(nullptr);
    desk.listeners.remove(this);
    alive.reset();
    masterPool.reset();
    ioJobs.reset();
}

MasterRunner::Guard MasterRunner::guard() const
{
    return Guard{const_cast<MasterRunner*>(this), alive, generation, generation->load()};
}

void MasterRunner::open(const juce::File& file)
{
    openProject(file, false);
}

void MasterRunner::openProject(const juce::File& file, bool keepSource)
{
    leave(keepSource);
    sourceFile = file;
    projectFolder.emplace(file);
    // What a killed run of this program left half written goes now, not at the next write.
    files::removeDeadTemporaries(projectFolder->folder.getFullPathName().toStdString());
    juce::String error;
    projectStore = ProjectStore::open(projectFolder->folder, file, error);
    // Alone on the project, a killed run's unplaced ".part" files and its reserved numbers that
    // were never written are taken back, so that the next master takes the next free number.
    presence = ProjectPresence::enter(projectFolder->folder);
    const bool alone = presence && presence->alone();
    std::vector<std::string> parts;
    if (alone)
    {
        parts = projectFolder->removeUnplacedParts();
        if (projectStore)
            projectStore->dropUnwrittenReservations(projectFolder->folder);
    }
    if (presence)
        presence->share();
    refusal = projectStore ? juce::String() : error;
    if (!projectStore)
    {
        juce::Logger::writeToLog("vantrel: " + error);
        if (onStoreRefused)
            onStoreRefused(projectFolder->folder.getChildFile("project.db"), error);
    }

    // A master file whose number the database holds is left to its row: it may be another
    // window's master, placed but not yet recorded.
    std::vector<int> noted;
    if (projectStore)
    {
        for (Master& m : projectStore->masters(projectFolder->folder))
            restore(std::move(m), alone);
        if (alone)
            settleCutStops(parts);
        noted = projectStore->numbers();
        projectStore->changedElsewhere();
        startTimer(1000);
    }
    for (const ProjectFolder::Found& found : projectFolder->masters())
        if (std::find(noted.begin(), noted.end(), found.number) == noted.end())
            restore(found);

    std::optional<std::vector<std::string>> wishes;
    clippedConsent = false;
    if (projectStore)
    {
        const ProjectStore::Place place = projectStore->place();
        desk.setView(projectStore->view());
        desk.notes.setAll(projectStore->notes(), projectStore->drafts());
        desk.setSpan(place.from, place.to);
        desk.setCue(place.cue, false);
        if (const Master* active = desk.find(place.active); active != nullptr && active->state == MasterState::done)
            desk.setActive(place.active);
        clippedConsent = projectStore->clippedConsent();
        wishes = projectStore->wishes();
    }
    keptWishes = TargetMenu::offered(wishes ? *wishes : kRule4Modes);
    desk.setWishes(keptWishes);
    desk.setCharacter(projectStore ? projectStore->character() : Character::neutral);
    keptCharacter = desk.character;
    if (projectStore)
        if (const auto own = projectStore->own())
            desk.setOwn(*own);
    keptOwn = desk.own;
    keptView = desk.view();
    keptCue = desk.cue;
    closing = false;

    if (keepSource && decoded)
    {
        desk.reshaped();
        return;
    }
    const Guard g = guard();
    io().addJob([g, file, folder = *projectFolder] {
        files::WholeFile read = files::readWhole(file);
        std::shared_ptr<SourceAudio> audio;
        AudioIdentity identity;
        MeasuredSource::Analysis kept;
        if (!read.channels.empty())
        {
            audio = std::make_shared<SourceAudio>();
            audio->channels = std::move(read.channels);
            audio->sampleRate = read.sampleRate;
            audio->bits = static_cast<std::uint32_t>(std::max(read.bits, 0));
            audio->name = file.getFileName().toStdString();
            identity = identityOf(*audio);
            // A measurement an earlier run kept with the project, when it is of this audio.
            const SourceLoad source(*audio);
            const korvane::session::Pcm pcm = source.command(0).pcm;
            const std::uint64_t key = korvane::session::SourceAnalysisFile::keyFor(identity.key, pcm);
            juce::String refusal;
            kept = KeptAnalysis::read(folder, key, identity.bits, pcm, &refusal);
            // Nor is it taken when it does not read as the desk measured the file.
            if (kept)
                if (const std::optional<Measured> desk = ProjectStore::keptSource(folder.folder, file);
                    desk && !KeptAnalysis::agrees(*kept, desk->report))
                {
                    kept.reset();
                    refusal = KeptAnalysis::fileIn(folder).getFullPathName() + " " + kDiffersFromTheDesk;
                }
            if (refusal.isNotEmpty())
                juce::Logger::writeToLog("vantrel: " + refusal + " The source is measured again.");
        }
        post(g, [audio, identity, kept, error = std::move(read.error)](MasterRunner& runner) mutable {
            runner.sourceRead(std::move(audio), identity, std::move(error), std::move(kept));
        });
    });
    io().addJob([folder = *projectFolder, file] { folder.keepCopy(file); });
}

void MasterRunner::close()
{
    stopTimer();
    leave(false);
    refusal.clear();
    sourceFile = juce::File();
    projectFolder.reset();
    projectStore.reset();
}

void MasterRunner::leave(bool keepSource)
{
    if (masterPool)
        for (const Master& m : desk.masters)
            if (m.job != 0)
                masterPool->cancel(m.job);
    if (projectStore)
    {
        rememberPlace();
        forgetUnwritten();
    }
    elsewhere.clear();
    closing = true;
    raiseGeneration();
    waiting.clear();
    resume.clear();
    askedClipped = false;
    verdicts.clear();
    checking = false;
    keepAnalysis();
    keepMeasurement();
    if (!keepSource)
    {
        decoded.reset();
        decodedSamples.reset();
        measurement.reset();
    }
    desk.clear();
    presence.reset();
}

void MasterRunner::raiseGeneration()
{
    generation->fetch_add(1);
}

bool MasterRunner::settle(int ms)
{
    // The keeps the settling drops stay dropped.
    for (const QueuedKeep& k : queuedKeeps)
        k.taken->store(true);
    queuedKeeps.clear();
    return ioJobs == nullptr || ioJobs->settle(ms);
}

void MasterRunner::keepSourceMeasuring(const Measured& measured)
{
    const juce::String path = juce::String::fromUTF8(measured.file.c_str());
    if (keptInUse && measurement && measurement->done() && juce::File::isAbsolutePath(path)
        && juce::File(path) == sourceFile)
        if (const MeasuredSource::Analysis kept = measurement->await(std::atomic<bool>{false}, {});
            kept && !KeptAnalysis::agrees(*kept, measured.report))
            dropKept(kDiffersFromTheDesk);
    if (!projectStore || !juce::File::isAbsolutePath(path))
        return;
    afterIo([store = projectStore, measured, file = juce::File(path)] { store->putMeasured(0, file, measured); });
}

void MasterRunner::rememberPlace()
{
    if (projectStore)
        projectStore->putPlace(ProjectStore::Place{desk.active, desk.cue, desk.spanFrom, desk.spanTo});
}

MasterPool& MasterRunner::pool()
{
    if (!masterPool)
        masterPool = std::make_unique<MasterPool>(0);
    return *masterPool;
}

IoJobs& MasterRunner::io()
{
    if (!ioJobs)
        ioJobs = std::make_unique<IoJobs>(IoJobs::platform());
    return *ioJobs;
}

void MasterRunner::afterIo(std::function<void()> work)
{
    io().addJob(std::move(work));
}

void MasterRunner::restore(Master m, bool alone)
{
    m.progress.bar = 1;
    if (m.measured)
    {
        m.samples = FileSamples::map(m.file);
        m.state = code(MasterState::done);
    }
    else
        m.state = code(MasterState::mastered);
    // A kept gentler try still says that its damage stop kept it; the project keeps neither the
    // loudness nor the damage of the master it replaced, so those are not said again.
    if (!m.swap && m.facts && projectFolder && gentlerTryOf(m, *projectFolder) > 0)
        m.swap = Master::Swap{0.0, DamageGrade::none, DamageScore{}, false};
    // A damage stop whose tries a killed run cut short leaves its first try graded over the
    // maximum, its log never closed: alone on the project (no other window may be running that
    // stop now), the master is made again, and its stop with it.
    // A target no longer offered (or gone from the configuration) takes its maximum with it; the
    // row keeps the loudness the master aimed at, whose target's maximum the stop ran under.
    const MasterOrder order = orderOf(m);
    std::optional<double> max = DamageRounds::maximumOf(order);
    const bool targetGone = !max && !order.driveDb && !isRule4ModeKey(m.targetKey) && !hasTargetNumbers(m.targetKey);
    if (targetGone && m.facts && std::isfinite(m.facts->targetLufs))
    {
        // A target's maximum follows its loudness alone: the own target set to it gives it.
        MasterOrder own;
        own.target = "own";
        own.lufs = m.facts->targetLufs;
        max = DamageRounds::maximumOf(own);
    }
    const bool cutShort = alone && ProjectStore::stopOf(m, max, targetGone) == ProjectStore::StopReading::cutShort;
    const bool incomplete = m.damage == DamageGrade::none || !m.settled || !m.facts || cutShort;
    // A target gone from the configuration has no order to make it again by: its stop is shown.
    const bool fixed = !remakeable(m) || (targetGone && cutShort);
    const int n = m.number;
    const bool measured = m.measured.has_value();
    const juce::File file = m.file;
    const bool remade = incomplete && !fixed && !keeps(file);
    // One that cannot be made again shows its stop as it stands: its first try, with its damage
    // over the maximum (unsaid where nothing kept it), and no end.
    if (cutShort && !remade)
        markFirstTry(m, max);
    desk.adopt(std::move(m));
    if (remade)
        resume.push_back(n);
    else if (!measured)
        measureLater(n, file);
}

void MasterRunner::markFirstTry(Master& m, std::optional<double> damageMax)
{
    if (!m.facts || !m.damageScore
        || std::any_of(m.facts->log.begin(), m.facts->log.end(),
                       [](const LogLine& line) { return DamageRounds::tellsAFirstTry(line.text); }))
        return;
    // The damage figure of the grade's ODG, as the stop reads it.
    const double damage = std::clamp(-m.damageScore->odg, 0.0, 4.0);
    const Said said = DamageRounds::firstTryLine(m.facts->integratedLufs, damage, damageMax.value_or(std::nan("")));
    const double seconds = m.facts->log.empty() ? 0.0 : m.facts->log.back().seconds;
    m.facts->log.push_back(LogLine{seconds, said.text(), said});
}

void MasterRunner::settleCutStops(const std::vector<std::string>& parts)
{
    std::vector<int> cut;
    for (const ProjectFolder::Found& found : projectFolder->masters())
    {
        const Master* m = desk.find(found.number);
        if (m == nullptr || found.file == m->file || usedByAMaster(found.file) || !m->file.existsAsFile())
            continue;
        const bool swapped = gentlerTryOf(*m, *projectFolder) > 0;
        const bool keptTry = !swapped && tryNamed(*m, found.file, *projectFolder) > 0;
        const bool replaced = swapped && found.file == projectFolder->masterFile(m->number, m->targetName);
        if ((!keptTry && !replaced) || !triesOfOneMaster(found.file, m->file))
            continue;
        if (ProjectFiles::remove(found.file) && keptTry)
            cut.push_back(m->number);
    }
    for (const std::string& part : parts)
    {
        const juce::File file = projectFolder->folder.getChildFile(juce::String::fromUTF8(part.c_str())).withFileExtension("");
        const Master* m = desk.find(file.getFileName().substring(1).getIntValue());
        if (m != nullptr && gentlerTryOf(*m, *projectFolder) == 0 && tryNamed(*m, file, *projectFolder) > 0)
            cut.push_back(m->number);
    }
    for (const int n : cut)
        if (const Master* m = desk.find(n); m != nullptr && remakeable(*m) && !keeps(m->file)
                                            && std::find(resume.begin(), resume.end(), n) == resume.end())
            resume.push_back(n);
}

void MasterRunner::restore(const ProjectFolder::Found& found)
{
    const std::string name = withoutRule4Mark(found.name);
    std::string key = name;
    for (const TargetChoice& choice : targetChoices())
        if (choice.name == name)
            key = choice.key;
    Master m;
    m.number = found.number;
    m.targetKey = key;
    m.targetName = name;
    m.state = code(MasterState::mastered);
    m.file = found.file;
    m.progress.bar = 1;
    if (projectStore)
        projectStore->put(m);
    desk.adopt(std::move(m));
    measureLater(found.number, found.file);
}

void MasterRunner::measureLater(int n, juce::File file)
{
    afterIo([g = guard(), n, file, store = projectStore] {
        juce::String error;
        std::optional<Measured> measured = masterfiles::measure(file, error);
        if (measured && store && g.current())
            store->putMeasured(n, file, *measured);
        auto shared = std::make_shared<std::optional<Measured>>(std::move(measured));
        post(g, [n, shared, error](MasterRunner& runner) { runner.written(n, std::move(*shared), error); });
    });
}

MasterRunner::AudioIdentity MasterRunner::identityOf(const SourceAudio& audio)
{
    const SourceLoad source(audio);
    const korvane::session::command::Load load = source.command(0);
    return AudioIdentity{korvane::session::detail::sourceKey(load.pcm), load.bitDepth};
}

void MasterRunner::keepMeasurement()
{
    keepUnfinished();
    if (!measurement)
        return;
    if (measurement->done())
        keepKnown(measurement->await(std::atomic<bool>{false}, {}), decodedIdentity);
    else if (measurement != unfinished)
    {
        // It goes on for the masters that may still wait for it; what it finds is kept later, in
        // memory and, unless the project kept it already, with the project.
        unfinished = measurement;
        unfinishedIdentity = decodedIdentity;
        unfinishedFolder.reset();
        if (!analysisKept && projectStore && projectFolder)
            unfinishedFolder = *projectFolder;
        unfinishedSource = sourceFile;
    }
}

void MasterRunner::keepUnfinished()
{
    if (!unfinished || !unfinished->done())
        return;
    MeasuredSource::Analysis analysis = unfinished->await(std::atomic<bool>{false}, {});
    keepKnown(analysis, unfinishedIdentity);
    if (analysis && unfinishedFolder)
        keepWith(*unfinishedFolder, unfinishedSource, analysis);
    unfinished.reset();
    unfinishedFolder.reset();
}

void MasterRunner::keepKnown(MeasuredSource::Analysis analysis, const AudioIdentity& identity)
{
    if (!analysis)
        return;
    std::erase_if(known, [&](const KnownAnalysis& k) { return k.identity == identity; });
    known.push_back(KnownAnalysis{identity, std::move(analysis)});
    std::uint64_t bytes = 0;
    for (const KnownAnalysis& k : known)
        bytes += k.analysis->bytes();
    while (known.size() > 1 && bytes > kKnownBytes)
    {
        bytes -= known.front().analysis->bytes();
        known.erase(known.begin());
    }
}

void MasterRunner::keepAnalysis()
{
    if (analysisKept || !measurement || !measurement->done() || !projectStore || !projectFolder)
        return;
    analysisKept = true;
    const std::atomic<bool> never{false};
    MeasuredSource::Analysis analysis = measurement->await(never, {});
    if (analysis)
        keepWith(*projectFolder, sourceFile, analysis);
}

void MasterRunner::keepWith(const ProjectFolder& folder, const juce::File& source, MeasuredSource::Analysis analysis)
{
    std::erase_if(queuedKeeps, [](const QueuedKeep& k) { return k.taken->load(); });
    QueuedKeep k{std::make_shared<std::atomic<bool>>(false),
                 [folder, source, analysis] { KeptAnalysis::keep(folder, source, *analysis); }};
    queuedKeeps.push_back(k);
    afterIo([k] {
        if (!k.taken->exchange(true))
            k.write();
    });
}

void MasterRunner::sourceRead(std::shared_ptr<SourceAudio> audio, AudioIdentity identity, std::string error,
                              MeasuredSource::Analysis kept)
{
    if (!audio)
    {
        const std::vector<int> failing = std::exchange(waiting, {});
        for (const int n : failing)
            failed(n, error, FailReason::told);
        return;
    }
    keepMeasurement();
    decoded = std::move(audio);
    decodedIdentity = identity;
    // The same audio measured before is not measured again: its masters adopt that measurement.
    MeasuredSource::Analysis analysis;
    for (const KnownAnalysis& k : known)
        if (k.identity == identity)
            analysis = k.analysis;
    // The project keeps the measurement once it is done, unless it kept this one already.
    analysisKept = kept != nullptr;
    keptInUse = !analysis && kept != nullptr;
    if (!analysis)
        analysis = std::move(kept);
    measurement = pool().prepare(decoded, std::move(analysis));
    decodedSamples = std::make_shared<SourceSamples>(decoded);
    desk.reshaped();
    for (const int n : std::exchange(waiting, {}))
        start(n);
    for (const int n : std::exchange(resume, {}))
        start(n);
}

void MasterRunner::dropKept(const juce::String& why)
{
    keptInUse = false;
    analysisKept = false;
    std::erase_if(known, [&](const KnownAnalysis& k) { return k.identity == decodedIdentity; });
    if (projectFolder)
        juce::Logger::writeToLog("vantrel: " + KeptAnalysis::fileIn(*projectFolder).getFullPathName() + " " + why
                                 + " The source is measured again.");
    if (decoded)
        measurement = pool().prepareAgain(decoded);
}

void MasterRunner::keepView()
{
    if (!projectStore || closing)
        return;
    if (desk.wishes != keptWishes)
    {
        keptWishes = desk.wishes;
        projectStore->putWishes(keptWishes);
    }
    if (desk.character != keptCharacter)
    {
        keptCharacter = desk.character;
        projectStore->putCharacter(keptCharacter);
    }
    if (!(desk.own.lufs == keptOwn.lufs) || !(desk.own.dbtp == keptOwn.dbtp))
    {
        keptOwn = desk.own;
        projectStore->putOwn(keptOwn);
    }
    if (!desk.heightMoving)
        if (const Desk::View view = desk.view(); !sameView(view, keptView))
        {
            keptView = view;
            projectStore->putView(keptView);
        }
    if (!desk.cueMoving && !(desk.cue == keptCue))
    {
        keptCue = desk.cue;
        rememberPlace();
    }
}

void MasterRunner::mastersChanged()
{
    if (!projectStore || closing)
        return;
    for (const Master& m : desk.masters)
        if (m.state == MasterState::done)
            projectStore->putLook(m);
    keepView();
}

void MasterRunner::masterMoved(int) {}

void MasterRunner::activeChanged()
{
    if (const Master* m = desk.find(desk.active); m != nullptr && m->job != 0 && masterPool)
        masterPool->prefer(m->job);
    keepView();
}

void MasterRunner::viewChanged()
{
    keepView();
}

void MasterRunner::spanMoved() {}

void MasterRunner::keepNote(const Note& note)
{
    if (projectStore)
        projectStore->putNote(note);
}

void MasterRunner::forgetNote(long long id)
{
    if (projectStore)
        projectStore->forgetNote(id);
}

void MasterRunner::keepDraft(const Draft& draft)
{
    if (projectStore)
        projectStore->putDraft(draft);
}

void MasterRunner::forgetDraft(std::optional<int> owner)
{
    if (projectStore)
        projectStore->forgetDraft(owner);
}

void MasterRunner::timerCallback()
{
    checkHeld();
    if (std::none_of(desk.masters.begin(), desk.masters.end(), [](const Master& m) { return m.held == MasterHold::forVerdict; }))
    {
        if (projectStore)
        {
            if (getTimerInterval() != 1000)
                startTimer(1000);
        }
        else
            stopTimer();
    }
    keepAnalysis();
    keepUnfinished();
    if (projectStore && projectFolder && !closing && projectStore->changedElsewhere())
        refresh();
}

void MasterRunner::refresh()
{
    if (!projectStore || !projectFolder)
        return;
    // Another window chose other modes: this desk shows them too, and says so, instead of
    // keeping its own on screen while the project holds the others.
    if (const auto wishes = projectStore->wishes())
        if (const std::vector<std::string> offered = TargetMenu::offered(*wishes); offered != keptWishes)
        {
            keptWishes = offered;
            desk.setWishes(keptWishes);
            if (onWishesElsewhere)
                onWishesElsewhere();
        }
    std::vector<Master> stored = projectStore->masters(projectFolder->folder);
    const std::vector<int> numbers = projectStore->numbers();
    const auto listed = [&](int n) { return std::find(numbers.begin(), numbers.end(), n) != numbers.end(); };
    std::vector<int> gone;
    for (const Master& m : desk.masters)
        if (m.state != MasterState::waiting && m.state != MasterState::running && !listed(m.number)
            && !m.file.existsAsFile())
            gone.push_back(m.number);
    for (const int n : gone)
    {
        std::erase(elsewhere, n);
        desk.remove(n);
    }
    for (Master& row : stored)
    {
        const int n = row.number;
        Master* shown = desk.find(n);
        const bool theirs = std::find(elsewhere.begin(), elsewhere.end(), n) != elsewhere.end();
        if (shown != nullptr
            && (!theirs
                || (shown->state == MasterState::done && row.measured && shown->file == row.file
                    && shown->settled == row.settled && shown->damage == row.damage)))
            continue;
        row.progress.bar = 1;
        row.state = code(row.measured ? MasterState::done : MasterState::mastered);
        if (row.measured)
            row.samples = FileSamples::map(row.file);
        if (shown == nullptr)
        {
            elsewhere.push_back(n);
            desk.adopt(std::move(row));
            continue;
        }
        row.hidden = shown->hidden;
        row.wave = shown->wave;
        *shown = std::move(row);
        desk.moved(n);
    }
}

void MasterRunner::languageChanged()
{
    SpokenLanguage::set(i18n::Languages::code(i18n::Phrasebook::shared().language()));
}

} // namespace orvello::vantrel
