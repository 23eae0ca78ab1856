#include "jobs/MasterJob.h"

#include "core/planner/ObservationText.h"
#include "core/session/Session.h"
#include "core/text/Facts.h"
#include "core/text/Text.h"
#include "jobs/MasterDelivery.h"
#include "jobs/SourceLoad.h"
#include "jobs/UnitCrew.h"
#include "jobs/WorkerLoan.h"
// After the session: its header names korvane::experiment::Rule4 as experiment::Rule4.
#include "core/experiment/DamageStop.h"
#include "jobs/DamageRounds.h"
#include "jobs/ZoneWishes.h"
#include "targets/DeviceTakes.h"
#include "targets/GainTraces.h"
#include "targets/LandingLines.h"
#include "targets/MasterLogLines.h"
#include "targets/MasterShortfall.h"
#include "measure/SpokenLanguage.h"
#include "targets/TargetKeys.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <span>
#include <thread>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// AddressSanitizer and ThreadSanitizer bring allocators of their own in place of glibc's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VANTREL_ALLOCATOR_REPLACED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VANTREL_ALLOCATOR_REPLACED 1
#endif
#endif
#ifndef VANTREL_ALLOCATOR_REPLACED
#define VANTREL_ALLOCATOR_REPLACED 0
#endif

namespace orvello::vantrel {

namespace ks = korvane::session;

namespace {

constexpr std::uint32_t kStepBudget = 16;
/** 48 kHz frames a unit of a damage grading's round renders or grades per step. */
constexpr std::int64_t kUnitBudget = 1024;
/** The most of the pool's workers beside its own that one grading's round takes: two
    renderings and up to eight windows. */
constexpr std::size_t kMostUnitHelpers = 9;

/** The crest join still compares a measured crest with the source's band by band: the crest has
    settled as measured while an impact entry of the cost block still waits for its band. */
bool crestJoining(const ks::MasterReport& r)
{
    if (r.crest.joinPresent && r.crest.joinState == 1)
        return true;
    if (r.crest.state != ks::MeasurementStatus::ready || !r.cost)
        return false;
    if (r.cost->impactDb.reason == ks::MeasurementReason::pending)
        return true;
    for (const ks::CostFigure& f : r.cost->bandImpactDb)
        if (f.reason == ks::MeasurementReason::pending)
            return true;
    return false;
}

bool rule4Key(const std::string& key)
{
    return key == "curve4Nuke" || std::find(kRule4Modes.begin(), kRule4Modes.end(), key) != kRule4Modes.end();
}

double jobCeiling(double ceiling, const MasterOrder& order)
{
    if (std::isfinite(ceiling))
        return ceiling;
    if (order.ceilingLufs)
        return *order.ceilingLufs;
    return kUnknown;
}

/** Round to nearest with subnormals kept: the environment the core demands of its thread. */
void defaultFloatEnvironment() { std::fesetenv(FE_DFL_ENV); }

double orNaN(const std::optional<double>& value) { return value ? *value : kUnknown; }

/** What follows the hand-over of the order's master, so that its bar leaves room for it. A damage
    stop's gentler master is graded before it is handed over and keeps no room for later tries: the
    stop gives each try its own part of the bar. */
ProgressMeter::After afterHandOver(const std::string& key, const MasterOrder& order, bool gentler)
{
    MasterOrder keyed = order;
    keyed.target = key;
    if (DamageRounds::maximumOf(keyed))
        return gentler ? ProgressMeter::After::gentler : ProgressMeter::After::damageStop;
    return order.gradeDamage ? ProgressMeter::After::grading : ProgressMeter::After::nothing;
}

/** How far under its target a master may land and still count as landed, LU. */

/** Hands the memory freed in the allocator's arenas back to the system: a job's big passing
    holdings (a source measurement, a session) leave free pages there that the masters still
    running would otherwise keep resident. A sanitizer replaces the allocator with its own, whose
    memory glibc's trim must not walk, so a sanitized build leaves that to the sanitizer. */
void giveBackFreed()
{
#if defined(__GLIBC__) && !VANTREL_ALLOCATOR_REPLACED
    ::malloc_trim(0);
#endif
}

} // namespace

MasterJob::MasterJob(std::shared_ptr<const SourceAudio> source_, MasterOrder order,
                     std::shared_ptr<MasterObserver> observer_, std::shared_ptr<const std::atomic<bool>> cancel_,
                     std::shared_ptr<MeasuredSource> measured_, double ceiling,
                     std::chrono::steady_clock::time_point start, std::shared_ptr<ks::ProbeMemo> probes_)
    : source(std::move(source_)),
      target(std::move(order.target)),
      edit{order.lufs, order.tp},
      clippedConsent(order.clippedConsent),
      gradeDamageAsked(order.gradeDamage),
      rule4Ceiling(jobCeiling(ceiling, order)),
      driveDb(order.driveDb),
      warm(order.warm),
      observer(std::move(observer_)),
      cancel(std::move(cancel_)),
      measured(std::move(measured_)),
      probes(std::move(probes_)),
      log(start),
      meter(*observer, TargetCatalog::instance().expectedPasses(target), rule4Key(target),
            afterHandOver(target, order, std::isfinite(ceiling)))
{
    gentlerTry = std::isfinite(ceiling);
    if (order.damageMax)
        damageLimit = *order.damageMax;
    else if (const auto limit = TargetCatalog::instance().damageMax(target, edit))
        damageLimit = *limit;
}

MasterJob::~MasterJob()
{
    // The session and the audio go before the observer, which the meter refers to.
    session.reset();
    audio = {};
}

// ---------------------------------------------------------------------------------------------
// The plain master

bool MasterJob::master()
{
    defaultFloatEnvironment();
    if (!open() || !measureSource() || !render()) {
        dropSession();
        return false;
    }
    deliver();
    settleImpact();
    if (cancelled) {
        dropSession();
        return false;
    }
    settle();
    if (gradeDamageAsked)
        meter.stage(Stage::gradingDamage);
    return true;
}

bool MasterJob::admitted()
{
    defaultFloatEnvironment();
    meter.silence();
    const bool taken = open() && measureSource();
    dropSession();
    return taken;
}

bool MasterJob::open()
{
    if (TargetCatalog::instance().row(target) == nullptr) {
        fail(ShellWords::say("failNoTarget", {target}), FailReason::told);
        return false;
    }
    ks::Session::Created created = ks::Session::create();
    if (created.code == codeOf(ks::CreateCode::FloatingPointEnvironment)) {
        fail(ShellWords::say("failSessionFlushes"), FailReason::told);
        return false;
    }
    if (created.code != codeOf(ks::CreateCode::Made) || !created.session) {
        fail(ShellWords::say("failSessionNotCreated"), FailReason::told);
        return false;
    }
    session = std::move(created.session);
    session->gradeInUnits(true);
    session->landInUnits(true);

    analysis.reset();
    if (measured) {
        analysis = measured->await(*cancel, [this](double fraction) { meter.measuring(fraction); });
        // A measurement done before the wait is told no fraction: its share is not this job's
        // work, and the session's source work after it must not fill that share at once.
        if (analysis)
            meter.measuring(1.0);
    }
    giveBackFreed();
    if (stopped())
        return false;

    const SourceLoad load(*source);
    ks::command::Load loading = load.borrowing(nextRequest++);
    if (measured && measured->source() == source)
        loading.sourceKey = measured->sourceKey();
    const ks::Command command = loading;
    const Answer answer = session->loadAnalysed(std::get<ks::command::Load>(command), analysis.get());
    drain();
    if (answer.code != ks::AnswerCode::Accepted) {
        fail(refusal(answer, command, false), FailReason::told);
        return false;
    }
    if (analysis)
        noteObservations();

    if (!applyAll(TargetCatalog::instance().requests(target, edit, nextRequest)))
        return false;

    if (std::isfinite(rule4Ceiling))
        session->setRule4Ceiling(rule4Ceiling);
    if (driveDb)
        session->setRule4Drive(*driveDb);
    session->shareProbes(probes);
    if (const auto numbers = TargetCatalog::rule4Target(target, edit))
        session->setRule4Target(numbers->lufs, numbers->dbtp);
    return true;
}

std::string MasterJob::notMeasured() const
{
    // The integrated loudness, which every master lands by, needs one 400 ms gating block.
    constexpr double kShortestSeconds = 0.4;
    const std::string sentence = ShellWords::say("failSourceNotMeasured");
    const double frames = source && !source->channels.empty() ? static_cast<double>(source->channels[0].size()) : 0.0;
    const double seconds = source && source->sampleRate > 0 ? frames / source->sampleRate : 0.0;
    if (!(seconds < kShortestSeconds))
        return sentence;
    // The core's own sentence for a measurement without enough audio, then the lengths.
    std::string tooShort = spoken::reason(korvane::session::MeasurementReason::tooShort);
    if (!tooShort.empty() && tooShort.back() == '.')
        tooShort.pop_back();
    using korvane::session::text::Unit;
    // The source's length in tenths cut down, so that 0.39 s is never said as the 0.4 s it lacks.
    return sentence + ". " + tooShort + ": a master takes at least " +
           spoken::amount(kShortestSeconds, Unit::s, 1, false) + " and the source has " +
           spoken::amount(std::floor(seconds * 10.0) / 10.0, Unit::s, 1, false);
}

bool MasterJob::measureSource()
{
    while (session->state() == codeOf(ks::SessionState::Loaded)) {
        const Stepped s = step();
        if (s == Stepped::cancelled)
            return false;
        if (s == Stepped::refused)
            failureText = ShellWords::say("failFloatEnvironment");
        if ((s == Stepped::refused || s == Stepped::idle) && session->state() == codeOf(ks::SessionState::Loaded)) {
            fail(failureText.empty() ? notMeasured() : failureText, FailReason::told);
            return false;
        }
    }

    std::uint64_t id = nextRequest;
    const std::vector<Command> wishes = ZoneWishes::of(target, edit.lufs).edits(id);
    nextRequest = id;
    if (!applyAll(wishes))
        return false;
    if (!applyAll(TargetCatalog::characterEdits(target, warm ? Character::warm : Character::neutral, nextRequest)))
        return false;

    ks::command::Master ask;
    ask.id = nextRequest++;
    ask.acceptClippedGain = clippedConsent;
    const Command command = ask;
    const Answer answer = apply(command);
    if (answer.code != ks::AnswerCode::Accepted) {
        const bool clipped = answer.code == static_cast<std::uint8_t>(ks::AnswerCode::ClippedGain);
        const bool unmeasured = answer.code == static_cast<std::uint8_t>(ks::AnswerCode::MandatoryUnavailable);
        fail(refusal(answer, command, false),
             clipped ? FailReason::clippedSource : unmeasured ? FailReason::unmeasured : FailReason::told);
        return false;
    }
    masterJob = answer.job;
    return true;
}

bool MasterJob::render()
{
    while (!rendered) {
        const Stepped s = step();
        if (s == Stepped::cancelled)
            return false;
        if (s == Stepped::refused) {
            failureText = ShellWords::say("failFloatEnvironment");
            break;
        }
        if (s == Stepped::idle)
            break;
    }
    if (!rendered) {
        fail(noFileText(), FailReason::told);
        return false;
    }
    renderSeconds = log.now();

    const ks::Kept* kept = row();
    if (kept == nullptr || !deliverable(*kept)) {
        fail(noFileText(), FailReason::told);
        return false;
    }
    const ks::MasterToken token = session->pendingMaster();
    if (token.job != masterJob || session->takeMaster(token, audio) != 0) {
        fail(noFileText(), FailReason::told);
        return false;
    }
    // The landing's storage went at the hand-over: its free pages go back before the delivery's
    // copy and the grading's rounds take pages of their own.
    giveBackFreed();
    meter.rendered();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Talking to the session

MasterJob::Answer MasterJob::apply(const Command& command)
{
    const Answer answer = session->apply(command);
    drain();
    return answer;
}

bool MasterJob::applyAll(const std::vector<Command>& commands)
{
    for (const Command& command : commands) {
        const Answer answer = apply(command);
        if (answer.code != ks::AnswerCode::Accepted) {
            fail(refusal(answer, command, false), FailReason::told);
            return false;
        }
    }
    return true;
}

MasterJob::Stepped MasterJob::step()
{
    if (stopped())
        return Stepped::cancelled;
    // A try made ahead lets the pool's other work waiting for a worker go first.
    WorkerLoan::pause();
    const ks::StepReport report = session->step(kStepBudget);
    drain();
    if (observationsPending)
        noteObservations();
    if (report.refused)
        return Stepped::refused;
    if (const std::int32_t units = session->masterUnits(); units > 0) {
        // A window of a landing pass or a saturation probe: the render on this thread, the
        // stages that follow it a block behind on the pool's lent workers; the session's next
        // step closes the window.
        const UnitCrew crew = UnitCrew::ofThisThread(static_cast<std::size_t>(units - 1));
        crew.run(
            units,
            [this](std::int32_t unit) {
                const korvane::units::StepResult r = session->runMasterUnit(unit, kUnitBudget);
                if (r != korvane::units::StepResult::waiting)
                    return r;
                // A stage waits for the one before it, a fraction of a chunk's render time.
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                return korvane::units::StepResult::waiting;
            },
            [this] { return cancel && cancel->load(); });
        if (stopped())
            return Stepped::cancelled;
    }
    return report.idle ? Stepped::idle : Stepped::work;
}

void MasterJob::drain()
{
    if (!session)
        return;
    for (const ks::Notification& n : session->events()) {
        const bool ofMaster = masterJob != 0 && n.job == masterJob;
        const bool ofGrading = damageJob != 0 && n.job == damageJob;
        switch (n.kind) {
        case ks::NotificationKind::progress:
            if (ofMaster && !rendered) {
                const std::int32_t before = meter.record().pass;
                if (const auto drive = session->runningRule4Drive())
                    meter.drive(*drive);
                meter.phase(ProgressMeter::Work::renderWork, n.phase);
                const std::int32_t pass = meter.record().pass;
                if (pass > before && pass >= 0) {
                    passTimes.resize(static_cast<std::size_t>(pass) + 1, 0.0);
                    passTimes[static_cast<std::size_t>(pass)] = log.now();
                }
            } else if (rendered) {
                meter.phase(ofGrading || impactSettled || damageJob != 0 ? ProgressMeter::Work::gradingWork
                                                       : ProgressMeter::Work::impactWork,
                            n.phase);
            } else {
                meter.phase(ProgressMeter::Work::sourceWork, n.phase);
            }
            break;
        case ks::NotificationKind::fact:
            if (ofMaster) {
                facts.push_back(n.fact);
            } else if (ofGrading) {
                damageFacts.push_back(n.fact);
                const Said said = Said::fact(n.fact.view());
                log.tellOnce("damage/" + said.text(), said, log.now());
            }
            break;
        case ks::NotificationKind::mastered:
            if (masterJob != 0 && (n.master == masterJob || n.job == masterJob))
                rendered = true;
            break;
        case ks::NotificationKind::fault:
            failureText = spoken::fact(n.faultFact.view());
            break;
        case ks::NotificationKind::analyzer:
            observationsPending = true;
            break;
        case ks::NotificationKind::damage:
            // States 1 to 3 (graded, unavailable, stopped) end the grading; 0 is still queued.
            if (masterJob != 0 && n.damageMaster == masterJob && n.damageState != ks::DamageState::pending)
                gradingDone = true;
            break;
        default:
            break;
        }
    }
}

bool MasterJob::stopped()
{
    if (cancelled)
        return true;
    if (!cancel || !cancel->load())
        return false;
    cancelled = true;
    const std::uint32_t job = rendered ? damageJob : masterJob;
    if (job != 0 && session) {
        ks::command::Cancel stop;
        stop.id = nextRequest++;
        stop.job = job;
        apply(stop);
    }
    fail(ShellWords::say("failCancelled"), FailReason::told);
    return true;
}

void MasterJob::fail(const std::string& text, FailReason reason)
{
    if (failureTold)
        return;
    failureTold = true;
    meter.silence();
    observer->failed(text, reason);
}

std::string MasterJob::refusal(const Answer& answer, const Command& command, bool english) const
{
    if (const auto fact = ks::text::Text::rejected(answer, command)) {
        std::string text = english ? spoken::logFact(*fact) : spoken::fact(*fact);
        if (!text.empty())
            return text;
    }
    const std::string code = std::to_string(answer.code);
    if (english)
        return spoken::fill(ShellWords::english("failRefused"), {code});
    return ShellWords::say("failRefused", {code});
}

Said MasterJob::refusalSaid(const Answer& answer, const Command& command) const
{
    if (const auto fact = ks::text::Text::rejected(answer, command)) {
        Said said = Said::fact(*fact);
        if (!said.text().empty())
            return said;
    }
    return Said::words("failRefused", {Said::literal(std::to_string(answer.code))});
}

void MasterJob::noteObservations()
{
    observationsPending = false;
    if (!session)
        return;
    const ks::Snapshot summary = session->summary();
    const ks::SnapshotView& view = summary.view();
    for (std::size_t k = 0; k < ks::kObservationKindCount; ++k) {
        const auto kind = static_cast<ks::ObservationKind>(k);
        const ks::Observation& observation = ks::ObservationText::of(view.observations, kind);
        const bool measuredKind = observation.state != ks::ObservationState::unmeasured;
        // Not run yet; and an unmeasured record without a reason has no sentence.
        if (!measuredKind && (observation.reason == ks::MeasurementReason::pending ||
                              observation.reason == ks::MeasurementReason::none))
            continue;
        const auto fact = ks::ObservationText::fact(kind, observation);
        if (!fact)
            continue;
        Said said = Said::fact(*fact);
        if (said.text().empty())
            continue;
        if (measuredKind && observation.doubtful)
            said = said + " " + Said::wordsOr("logDisputable", "(disputable)");
        log.tellOnce("observation/" + std::to_string(k), std::move(said), log.now());
    }
}

std::string MasterJob::noFileText() const
{
    const PublishedFacts grouped = PublishedFacts::of(facts);
    const auto failed = linesOf(grouped.landing, ks::text::facts::masterLandingFailed);
    if (!failed.empty())
        return failed.front();
    const auto hints = linesOf(grouped.hints);
    if (!hints.empty())
        return hints.front();
    if (!failureText.empty())
        return failureText;
    return spoken::fact(ks::text::facts::masterReportUnavailable);
}

void MasterJob::dropSession()
{
    session.reset();
    audio = {};
    giveBackFreed();
}

// ---------------------------------------------------------------------------------------------
// What the core keeps of this master

const ks::Kept* MasterJob::row() const
{
    if (!session || masterJob == 0)
        return nullptr;
    for (const ks::Kept& kept : session->masters())
        if (kept.master == masterJob)
            return &kept;
    return nullptr;
}

const ks::MasterReport* MasterJob::report() const
{
    const ks::Kept* kept = row();
    return kept != nullptr && kept->report ? &*kept->report : nullptr;
}

bool MasterJob::deliverable(const ks::Kept& kept)
{
    if (!kept.report)
        return false;
    const ks::MasterReport& r = *kept.report;
    // A source delivered as it is, or with its peaks limited only, has no landing to show.
    if (r.deliveryMode != ks::DeliveryMode::mastered)
        return true;
    return r.deliverable == 1 && (r.waterfall.has_value() || (kept.landing && kept.landing->landed));
}

bool MasterJob::factHeld(std::initializer_list<unsigned short> ids) const
{
    for (const ks::OwnedFact& f : facts)
        for (const unsigned short id : ids)
            if (f.fact.id == id)
                return true;
    return false;
}

bool MasterJob::asIs() const
{
    return factHeld({ks::text::facts::rule4AsIs, ks::text::facts::rule4AsIsPeaks, ks::text::facts::rule4AsIsPeaksGain,
                     ks::text::facts::rule4AsIsGain});
}

bool MasterJob::keptQuiet() const
{
    // A rule-4 master held at a quiet target: its report keeps the limiter's quiet take and its
    // facts say it was brought there by gain.
    const ks::MasterReport* r = report();
    return r != nullptr && r->quietTake.has_value() && factHeld({ks::text::facts::rule4Quiet, ks::text::facts::rule4QuietGain});
}

std::optional<MasterJob::Rule4Kept> MasterJob::rule4Kept() const
{
    if (!session || masterJob == 0)
        return std::nullopt;
    const std::span<const ks::Kept> rows = session->masters();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].master != masterJob)
            continue;
        const ks::Rule4Result* r = session->rule4Result(i);
        if (r == nullptr)
            return std::nullopt;
        Rule4Kept kept;
        kept.valid = r->valid;
        kept.startGainDb = r->startGainDb;
        kept.driveDb = r->driveDb;
        kept.ceilingLufs = r->ceilingLufs;
        kept.fixedDrive = r->fixedDrive;
        return kept;
    }
    return std::nullopt;
}

DeviceSummary MasterJob::devices(const ks::MasterReport& r) const
{
    const ks::Snapshot summary = session->summary();
    const ks::PlanView& plan = summary.view().plan;
    // The ceiling the landing held the master to (a target's own, an own --tp, a reference's), not
    // the plan row's; the drive a rule-4 walk settled on.
    DevicesInForce inForce;
    if (r.state == ks::MeasurementStatus::ready && std::isfinite(r.ceilingDbTp))
        inForce.ceilingDbTp = r.ceilingDbTp;
    if (const auto taken = rule4Kept(); taken && taken->valid && std::isfinite(taken->driveDb) && !asIs() && !keptQuiet())
        inForce.driveDb = taken->driveDb;
    if (r.deliveryMode != ks::DeliveryMode::mastered) {
        const bool limiterOn = r.deliveryMode == ks::DeliveryMode::peaksOnly ||
                               factHeld({ks::text::facts::rule4AsIsPeaks, ks::text::facts::rule4AsIsPeaksGain}) ||
                               (keptQuiet() && r.deliveryGainDb > 0);
        return DeviceSummary::delivered(plan, r, limiterOn, inForce);
    }
    return DeviceSummary::of(plan, r.waterfall, inForce);
}

TargetChoice MasterJob::choice() const
{
    TargetChoice c = TargetCatalog::instance().choice(target).value_or(TargetChoice{});
    if (c.key.empty())
        c.key = target;
    if (edit.lufs)
        c.lufs = *edit.lufs;
    if (edit.dbtp)
        c.dbtp = *edit.dbtp;
    return c;
}

// ---------------------------------------------------------------------------------------------
// Delivery and settling

void MasterJob::deliver()
{
    meter.handedOver();
    MasterResult result = delivery();
    delivered = true;
    observer->mastered(std::move(result));
}

void MasterJob::tellCrest(double seconds)
{
    const ks::MasterReport* r = report();
    if (r != nullptr && crestSettled(*r))
        log.tellOnce("crest", Said::fact(crestFact(*r)), seconds);
}

double MasterJob::crestSeconds() const
{
    // A plain master is handed over before its late measurements are waited for: a crest known
    // that early is stamped with the hand-over's time.
    return impactSettled ? impactSeconds : log.now();
}

MasterResult MasterJob::deliveryHead(const TargetChoice& chosen)
{
    MasterResult result;
    result.targetKey = chosen.key;
    result.targetName = chosen.name;
    result.targetLufs = aimedLufs(chosen);
    result.ceilingDbtp = chosen.dbtp;
    // The delivery goes on as it is, shared with the late measurements that may still read it.
    result.planar.samples = std::move(audio.samples);
    result.planar.frames = audio.frames;
    result.planar.channels = audio.channels;
    result.sampleRate = static_cast<double>(audio.rate);
    const ks::Kept* kept = row();
    const std::uint8_t bits = kept != nullptr ? kept->recipe.deliveryBits : 0;
    result.bitDepth = bits != 0 ? bits : chosen.bitDepth;
    audio.samples.reset();
    return result;
}

MasterResult MasterJob::delivery()
{
    noteObservations();
    const TargetChoice chosen = choice();
    const std::uint64_t frames = audio.frames;
    const std::uint32_t channels = audio.channels;
    MasterResult result = deliveryHead(chosen);
    audio.frames = 0;
    audio.channels = 0;
    const ks::Kept* kept = row();
    const ks::MasterReport* r = report();

    if (r != nullptr) {
        result.integratedLufs = orNaN(r->integratedLufs);
        result.truePeakDbtp = orNaN(r->truePeakDbTp);
    }
    if (r == nullptr || !r->lraLu)
        if (const auto range = loudnessRangeOf(channelsOf(result), result.sampleRate))
            lraMeasured = range;
    result.lraLu = r != nullptr && r->lraLu ? *r->lraLu : lraMeasured.value_or(kUnknown);
    format = {result.sampleRate, result.bitDepth, static_cast<int>(channels)};

    if (kept == nullptr || r == nullptr) {
        result.log = log.lines(0);
        logMark = result.log.size();
        return result;
    }
    result.plrDb = orNaN(r->plrDb);
    result.gainAppliedDb = orNaN(r->gainDb);
    result.shortfallLu = shortfallLu();
    const DeviceSummary summary = devices(*r);
    result.devicesUsed = static_cast<std::uint32_t>(summary.onCount);
    result.devicesOffered = static_cast<std::uint32_t>(summary.deviceCount);
    const PublishedFacts grouped = PublishedFacts::of(shownFacts());
    result.readings = MasterReadings(chosen, TargetCatalog::instance().noteSaid(target), *kept, grouped, summary,
                                     format, renderSeconds, lraMeasured)
                          .rows();

    for (Said& line : summary.logSaid())
        log.note(std::move(line), renderSeconds);
    if (kept->landing) {
        const auto& passes = kept->landing->rows;
        for (std::size_t n = 1; n <= passes.size(); ++n) {
            const double next = n + 1 < passTimes.size() && passTimes[n + 1] > 0 ? passTimes[n + 1] : renderSeconds;
            log.note(LandingLines::passSaid(n, passes[n - 1]), next);
        }
    }
    for (Said& line : LandingLines::waterfallSaid(r->waterfall))
        log.note(std::move(line), renderSeconds);
    for (Said& line : masterLogSaid(*r, grouped, false))
        log.note(std::move(line), renderSeconds);
    tellCrest(crestSeconds());
    result.log = log.lines(0);
    logMark = result.log.size();

    const double rate = result.sampleRate > 0 ? std::floor(result.sampleRate) : 0.0;
    result.gainTraces = GainTraces::read(*session, kept->stamp, kept->master, frames, static_cast<std::uint32_t>(rate));
    result.deviceTakes = DeviceTakes::of(*r);
    result.regrownPeaksDb = DeviceTakes::regrownOf(*r);

    const auto taken = rule4Kept();
    if (taken && taken->valid && std::isfinite(taken->driveDb) && !asIs() && !keptQuiet()) {
        Rule4Take rule4;
        rule4.driveDb = taken->driveDb;
        rule4.startLufs = startLufs();
        if (std::isfinite(rule4Ceiling))
            rule4.ceilingLufs = rule4Ceiling;
        rule4.fixedDrive = taken->fixedDrive;
        result.rule4 = rule4;
    }
    return result;
}

bool MasterJob::settleImpact()
{
    for (;;) {
        const ks::MasterReport* r = report();
        if (r == nullptr)
            break;
        if (crestSettled(*r) && !crestJoining(*r))
            break;
        const Stepped s = step();
        if (s == Stepped::cancelled)
            break;
        if (s == Stepped::refused) {
            failureText = ShellWords::say("failFloatEnvironment");
            break;
        }
        if (s == Stepped::idle)
            break;
    }
    impactSeconds = log.now();
    impactSettled = true;
    return true;
}

std::vector<Reading> MasterJob::readings() const
{
    const ks::Kept* kept = row();
    if (kept == nullptr || !kept->report)
        return {};
    const PublishedFacts grouped = PublishedFacts::of(shownFacts());
    return MasterReadings(choice(), TargetCatalog::instance().noteSaid(target), *kept, grouped, devices(*kept->report),
                          format, renderSeconds, lraMeasured)
        .rows();
}

std::vector<ks::OwnedFact> MasterJob::shownFacts() const
{
    const ks::MasterReport* r = report();
    ShortfallFacts master;
    const TargetChoice chosen = choice();
    master.aimLufs = aimedLufs(chosen);
    master.integratedLufs = r != nullptr ? r->integratedLufs : std::nullopt;
    master.mode = rule4ModeCeiling(chosen.key).has_value();
    if (r != nullptr)
        master.gainDb = r->gainDb ? r->gainDb
                        : r->deliveryMode != ks::DeliveryMode::mastered ? std::optional<double>(r->deliveryGainDb)
                                                                        : std::nullopt;
    master.gentlerTry = gentlerTry;
    master.damageLimit = damageLimit;
    master.damage = gentlerTry ? damage() : kUnknown;
    return MasterShortfall::shown(facts, master);
}

std::optional<double> MasterJob::shortfallLu() const
{
    const ks::MasterReport* r = report();
    return MasterShortfall::underLu(aimedLufs(choice()), r != nullptr ? r->integratedLufs : std::nullopt);
}

std::string MasterJob::overLimitText(bool english) const
{
    const Said said = overLimitSaid();
    if (said.empty())
        return {};
    return english ? said.in(ks::text::Lang::en) : said.text();
}

Said MasterJob::overLimitSaid() const
{
    const double graded = damage();
    if (!std::isfinite(graded) || !std::isfinite(damageLimit) || !(graded > damageLimit))
        return {};
    const auto exact = [](double v) {
        return ks::text::Arg::value(v, ks::text::Unit::none, 2, ks::text::Sign::plain, ks::text::Bound::exact);
    };
    return Said::fact(ks::text::Fact::of(ks::text::facts::masterDamageOverLimit, exact(graded), exact(damageLimit)));
}

void MasterJob::settle()
{
    noteObservations();
    if (report() == nullptr)
        return;
    SettledResult result;
    result.readings = readings();
    tellCrest(impactSeconds);
    result.log = log.lines(logMark);
    logMark += result.log.size();
    observer->settled(std::move(result));
}

// ---------------------------------------------------------------------------------------------
// Damage grading

void MasterJob::grade()
{
    defaultFloatEnvironment();
    if (!session)
        return;
    gradeDamage();
    dropSession();
}

void MasterJob::gradeDamage()
{
    if (gradeHere(false)) {
        failureTold = true;
        DamageResult result = damageResult();
        meter.finished();
        observer->damaged(std::move(result));
    }
}

bool MasterJob::gradeHere(bool hold)
{
    // The session reads the setting as its grading begins, on the next step.
    session->gradeKeepingRenderings(keepRenderingsAsked && keepRenderingsAsked());
    ks::command::GradeDamage ask;
    ask.id = nextRequest++;
    ask.job = masterJob;
    const Command command = ask;
    const Answer answer = session->apply(command);
    damageJob = answer.job;
    if (damageJob == 0)
        damageJob = gradingJobOf(masterJob);
    drain();
    if (answer.code != ks::AnswerCode::Accepted && answer.code != static_cast<std::uint8_t>(ks::AnswerCode::DamageSettled) &&
        answer.code != static_cast<std::uint8_t>(ks::AnswerCode::DamageQueued)) {
        log.note(refusal(answer, command, true), refusalSaid(answer, command), log.now());
        gradingDone = true;
    }
    meter.stage(Stage::gradingDamage);
    bool halted = false;
    // A take's late crest runs as a unit on a lent worker while this thread grades (on this
    // thread after the grading when no worker is free); the session closes it once it is back.
    std::unique_ptr<ks::LateCrestUnit> crest = crestBeside && !impactSettled ? session->lateCrestUnit() : nullptr;
    if (crest) {
        bool led = false;
        // With no worker free the crest is stepped here once the grading is done, for as long as
        // a grading round: its steps (at most 1,024 frames each) keep the bar moving meanwhile.
        bool graded = false;
        std::atomic<std::int64_t> crestSteps{0};
        const double crestWork = std::max(1.0, static_cast<double>(sourceFrames()) / 1024.0);
        const UnitCrew crew = UnitCrew::ofThisThread(1);
        crew.run(
            1,
            [&crest, &crestSteps](std::int32_t) {
                defaultFloatEnvironment();
                ++crestSteps;
                return crest->step() ? korvane::units::StepResult::done : korvane::units::StepResult::running;
            },
            [this] { return cancel && cancel->load(); },
            [&] {
                if (graded)
                    meter.crest(static_cast<double>(crestSteps.load()) / crestWork);
            },
            [&] {
                led = true;
                halted = gradeRounds(hold);
                graded = !halted;
                return halted ? korvane::units::StepResult::failed : korvane::units::StepResult::done;
            });
        session->adoptLateCrestUnit(std::move(crest));
        if (!led) {
            // Cancelled before the grading began.
            if (hold)
                stopped();
            meter.silence();
            halted = true;
        }
    } else {
        halted = gradeRounds(hold);
    }
    if (halted) {
        // A held take's stopped() has cancelled the grading already.
        if (!hold && damageJob != 0) {
            ks::command::Cancel stop;
            stop.id = nextRequest++;
            stop.job = damageJob;
            apply(stop);
        }
        return false;
    }
    if (crestBeside && !impactSettled) {
        const std::size_t before = facts.size();
        settleImpact();
        // Handed over before its crest: the join's cost lines, which the delivery's log tells
        // when it comes after the join, are told with the settled readings.
        if (delivered) {
            tellCrest(impactSeconds);
            for (std::size_t i = before; i < facts.size(); ++i)
                if (PublishedFacts::of({facts[i]}).cost.size() == 1 &&
                    facts[i].fact.id != ks::text::facts::masterCostK2Deferred)
                    log.note(Said::fact(facts[i].view()), impactSeconds);
        }
    }
    if (std::exchange(settleOwed, false))
        settle();
    noteObservations();
    return true;
}

bool MasterJob::gradeRounds(bool hold)
{
    bool halted = false;
    double toldSoFar = -1;
    while (!gradingDone) {
        if ((hold && stopped()) || (cancel && cancel->load())) {
            meter.silence();
            halted = true;
            break;
        }
        WorkerLoan::pause();
        if (const std::int32_t units = session->damageUnits(); units > 0) {
            // The round's units at once; the session's next step tallies it in its own order.
            const UnitCrew crew = UnitCrew::ofThisThread(kMostUnitHelpers);
            std::atomic<std::int64_t> taken{0};
            const double work = static_cast<double>(std::max<std::int64_t>(session->damageRoundWork(), 1));
            crew.run(
                units,
                [this, &taken](std::int32_t unit) {
                    ++taken;
                    return session->runDamageUnit(unit, kUnitBudget);
                },
                [this] { return cancel && cancel->load(); },
                [this, &taken, work] {
                    meter.phase(ProgressMeter::Work::gradingWork,
                                session->damageRoundPhase(static_cast<double>(taken.load()) / work));
                });
        }
        const ks::StepReport report = session->step(kStepBudget);
        drain();
        if (observationsPending)
            noteObservations();
        if (damageWatch) {
            const double soFar = session->damageSoFar();
            if (soFar > toldSoFar) {
                toldSoFar = soFar;
                damageWatch(soFar);
            }
        }
        if (report.refused) {
            failureText = ShellWords::say("failFloatEnvironment");
            break;
        }
        if (report.idle)
            break;
    }
    return halted;
}

std::uint32_t MasterJob::gradingJobOf(std::uint32_t master) const
{
    for (const ks::DamageJob& grading : session->damageJobs())
        if (grading.master == master)
            return grading.job;
    return 0;
}

DamageResult MasterJob::damageResult()
{
    DamageResult result;
    if (const ks::MasterReport* r = report()) {
        result.reading = MasterReadings::damage(*r, damageFacts);
        const ks::MasterDamage& d = r->damage;
        if (d.state == ks::DamageState::graded) {
            result.words = spoken::damageGrade(static_cast<std::uint32_t>(d.grade));
            if (!result.words.empty())
                result.grade = static_cast<DamageGrade>(d.grade);
        }
        if (result.grade != DamageGrade::none && d.odg)
            result.score = DamageScore{*d.odg, d.audibleShare};
    }
    result.log = log.lines(logMark);
    return result;
}

// ---------------------------------------------------------------------------------------------
// A take of the damage-stop and knee-fit rounds

bool MasterJob::make()
{
    defaultFloatEnvironment();
    if (!open() || !measureSource() || !render()) {
        dropSession();
        return false;
    }
    // Every take is graded: its late crest is measured beside the grading, since both only read
    // the delivered master, and it settles once both have ended.
    crestBeside = true;
    if (stopped()) {
        dropSession();
        return false;
    }
    return true;
}

void MasterJob::watchDamage(std::function<void(double)> watch)
{
    damageWatch = std::move(watch);
}

bool MasterJob::gradeHeld()
{
    defaultFloatEnvironment();
    if (!session)
        return false;
    const bool graded = gradeHere(true);
    if (!graded)
        dropSession();
    return graded;
}

bool MasterJob::exempt() const
{
    if (keptQuiet())
        return false;
    if (!session || row() == nullptr || asIs())
        return true;
    const auto taken = rule4Kept();
    return !(taken && taken->valid);
}

double MasterJob::startLufs() const
{
    if (keptQuiet()) {
        // Where the quiet take started: its loudness before the gain that brought it up.
        const ks::MasterReport* r = report();
        return orNaN(r->integratedLufs) - r->deliveryGainDb;
    }
    const auto taken = rule4Kept();
    if (!taken || !session)
        return kUnknown;
    return session->summary().view().sourceLufs + taken->startGainDb;
}

double MasterJob::ceilingLufs() const
{
    const auto taken = rule4Kept();
    if (taken && std::isfinite(taken->ceilingLufs))
        return taken->ceilingLufs;
    if (keptQuiet()) {
        const auto numbers = TargetCatalog::rule4Target(target, edit);
        if (numbers) {
            const double loudness = numbers->lufs;
            if (std::isfinite(rule4Ceiling) && !(loudness <= rule4Ceiling))
                return rule4Ceiling;
            return loudness;
        }
    }
    return kUnknown;
}

double MasterJob::lufs() const
{
    const ks::MasterReport* r = report();
    return r != nullptr ? orNaN(r->integratedLufs) : kUnknown;
}

double MasterJob::damage() const
{
    const ks::MasterReport* r = report();
    return r != nullptr ? ks::experiment::DamageStop::damageOf(r->damage) : kUnknown;
}

void MasterJob::note(std::string line) { log.note(std::move(line), log.now()); }

void MasterJob::noteSaid(Said line) { log.note(std::move(line), log.now()); }

void MasterJob::handOver()
{
    defaultFloatEnvironment();
    if (cancelled || !session)
        return;
    deliver();
    // A take handed over before its grading settles once its crest, measured beside it, is in.
    if (impactSettled)
        settle();
    else
        settleOwed = true;
    meter.stage(Stage::gradingDamage);
}

void MasterJob::tellDamage()
{
    failureTold = true;
    if (gradeDamageAsked)
        observer->damaged(damageResult());
    logMark = log.size();
}

void MasterJob::handKeptAudio()
{
    if (!audio.samples || !observer->takesKeptAudio())
        return;
    // The loudness range the delivery measures from the samples where the report has none.
    const ks::MasterReport* r = report();
    MasterResult aside = deliveryHead(choice());
    if (r == nullptr || !r->lraLu)
        lraMeasured = loudnessRangeOf(channelsOf(aside), aside.sampleRate);
    observer->keptAudio(std::move(aside));
}

void MasterJob::endStop(int kept, std::vector<std::string> lines)
{
    std::vector<Said> said;
    for (std::string& line : lines)
        said.push_back(Said::literal(std::move(line)));
    endStopSaid(kept, std::move(said));
}

void MasterJob::endStopSaid(int kept, std::vector<Said> lines)
{
    defaultFloatEnvironment();
    failureTold = true;
    StopResult result;
    result.kept = kept;
    const Said overLimitSaid = this->overLimitSaid();
    const std::string overLimit = overLimitText(false);
    if (kept >= 1 && report() != nullptr) {
        MasterResult master = delivery();
        master.readings = readings();
        if (!overLimit.empty())
            addNoteLine(master.readings, ReadingId::integrated, overLimitSaid);
        tellCrest(impactSeconds);
        for (Said& line : lines)
            noteSaid(std::move(line));
        if (!overLimit.empty())
            log.note(overLimitText(true), overLimitSaid, log.now());
        master.log = log.lines(0);
        result.master = std::move(master);
        DamageResult damageTaken = damageResult();
        damageTaken.log.clear();
        result.damage = std::move(damageTaken);
    } else {
        for (Said& line : lines)
            noteSaid(std::move(line));
        if (!overLimit.empty() && !exempt()) {
            log.note(overLimitText(true), overLimitSaid, log.now());
            result.said.push_back(overLimit);
        }
        result.log = log.lines(logMark);
    }
    logMark = log.size();
    meter.finished();
    observer->stopped(std::move(result));
    dropSession();
}

} // namespace orvello::vantrel
