#pragma once

#include "core/session/records/Answer.h"
#include "core/session/records/Command.h"
#include "core/session/records/master/MasterAudio.h"
#include "core/session/records/master/ProbeMemo.h"
#include "core/session/records/SourceAnalysis.h"
#include "core/text/OwnedFact.h"
#include "jobs/JobLog.h"
#include "jobs/MasterRecords.h"
#include "jobs/MeasuredSource.h"
#include "jobs/ProgressMeter.h"
#include "targets/DeviceSummary.h"
#include "targets/MasterReadings.h"
#include "targets/TargetCatalog.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvane::session {
class Session;
} // namespace korvane::session

namespace orvello::vantrel {

/**
    One master: drives one core session from a decoded source to a delivered, measured and
    settled master, tells its progress and results to its observer, keeps a timed log, and on
    request grades the master's audible damage.

    Run by the pool on a worker, either whole (master(), later grade()) or step by step as a
    DamageTake by the damage-stop and knee-fit rounds. One thread at a time; never throws for
    anything the core answers: every refusal and failure is one `failed` call.
*/
class MasterJob final : public DamageTake
{
public:
    /** Keeps what the job needs of `order`; `ceiling` is the rule-4 loudness ceiling (NaN:
        the order's, if any); the log's clock reads 0 at `start`; `probes`, when set, holds the
        saturation probes the job shares with the other masters of its source and order.
        Touches no core. */
    MasterJob(std::shared_ptr<const SourceAudio> source, MasterOrder order,
              std::shared_ptr<MasterObserver> observer, std::shared_ptr<const std::atomic<bool>> cancel,
              std::shared_ptr<MeasuredSource> measured, double ceiling,
              std::chrono::steady_clock::time_point start,
              std::shared_ptr<korvane::session::ProbeMemo> probes = {});
    ~MasterJob() override;

    MasterJob(const MasterJob&) = delete;
    MasterJob& operator=(const MasterJob&) = delete;

    /** The whole plain master: open, measure, render, hand over and settle. False when it
        failed (the failure was told). The session is kept for grade(). */
    bool master();

    /** The background grading of a plain master: grades, tells `damaged`, drops the session. */
    void grade();

    /** Asks the core whether it takes this master, making nothing: opens a session over the
        source's shared measurement (waiting for it), sets the target and asks for the master,
        then drops the session. A refusal is told as `failed`, with the reason clippedSource when
        the source clips and the order has no consent. True when the core takes the master. */
    bool admitted();

    // DamageTake
    bool make() override;
    bool gradeHeld() override;
    void watchDamage(std::function<void(double)> watch) override;
    bool exempt() const override;
    double startLufs() const override;
    double ceilingLufs() const override;
    double lufs() const override;
    double damage() const override;
    void note(std::string line) override;
    void noteSaid(Said line) override;
    void handOver() override;
    void tellDamage() override;
    void handKeptAudio() override;
    void endStop(int kept, std::vector<std::string> lines) override;
    void endStopSaid(int kept, std::vector<Said> lines) override;

    /** Asked as the master's grading begins: where it answers true, the grading keeps its first
        renderings and reads them again instead of rendering them twice (the same grades, more
        memory: AheadTry::keptBytesOf). None, or false: it renders them again. */
    void keepRenderingsWhere(std::function<bool()> ask) { keepRenderingsAsked = std::move(ask); }

    /** The job's log, for tests and the rounds. */
    const JobLog& jobLog() const { return log; }

private:
    using Answer = korvane::session::Answer;
    using Command = korvane::session::Command;

    // Opening, measuring and rendering.
    bool open();
    bool measureSource();
    /** Why the session could not measure the source: too short for one loudness block (the
        shortest a master takes), or the plain sentence when it is long enough. */
    std::string notMeasured() const;
    bool render();

    // Delivery, settling and grading.
    void deliver();
    MasterResult delivery();
    /** The target, rate and bit depth of the delivery, with its samples moved out of `audio`
        (none when they were handed over already). */
    MasterResult deliveryHead(const TargetChoice& chosen);
    bool settleImpact();
    void settle();
    std::vector<Reading> readings() const;
    /** The core's sentences as the report shows them, each shortfall said with its reason
        (`MasterShortfall`). */
    std::vector<korvane::session::OwnedFact> shownFacts() const;
    /** How far the master is under the loudness it aimed at, when by more than the tolerance. */
    std::optional<double> shortfallLu() const;
    /** The sentence of a graded master whose damage is over the limit; empty otherwise. */
    std::string overLimitText(bool english) const;
    /** The same sentence to say in any language; empty (none) where there is none. */
    Said overLimitSaid() const;
    void gradeDamage();
    bool gradeHere(bool hold);
    /** Steps the grading, its rounds' units on lent workers, until it has ended; true when it
        was halted by a cancel (or, with `hold`, a stop). */
    bool gradeRounds(bool hold);
    DamageResult damageResult();

    // The session's events and the job's own words.
    Answer apply(const Command& command);
    /** What one step of the session came to. */
    enum class Stepped : std::uint8_t { work, refused, idle, cancelled };
    Stepped step();
    void drain();
    bool stopped();
    void fail(const std::string& text, FailReason reason);
    std::string refusal(const Answer& answer, const Command& command, bool english) const;
    /** The refusal as a text to say in any language. */
    Said refusalSaid(const Answer& answer, const Command& command) const;
    void noteObservations();
    std::string noFileText() const;
    void tellCrest(double seconds);
    double crestSeconds() const;
    bool applyAll(const std::vector<Command>& commands);
    void dropSession();

    // What the core keeps of this master.
    /** The rule-4 result the core keeps for the master's row. */
    struct Rule4Kept {
        bool valid = false;
        double startGainDb = kUnknown;
        double driveDb = kUnknown;
        double ceilingLufs = kUnknown;
        bool fixedDrive = false;
    };

    const korvane::session::Kept* row() const;
    const korvane::session::MasterReport* report() const;
    /** The row holds a finished report from which a file can be handed over. */
    static bool deliverable(const korvane::session::Kept& kept);
    bool factHeld(std::initializer_list<unsigned short> ids) const;
    /** The facts say the source was delivered as it is. */
    bool asIs() const;
    bool keptQuiet() const;
    std::optional<Rule4Kept> rule4Kept() const;
    std::uint32_t gradingJobOf(std::uint32_t master) const;
    DeviceSummary devices(const korvane::session::MasterReport& report) const;
    /** The target's choice with the order's own loudness and ceiling over it. */
    TargetChoice choice() const;
    /** The source's length in frames; 0 without one. */
    std::uint64_t sourceFrames() const
    {
        return source && !source->channels.empty() ? source->channels.front().size() : 0;
    }

    std::shared_ptr<const SourceAudio> source;
    std::string target;
    TargetEdit edit;
    bool clippedConsent = false;
    bool gradeDamageAsked = false;
    double rule4Ceiling = kUnknown;
    std::optional<double> driveDb;
    bool warm = false;
    std::shared_ptr<MasterObserver> observer;
    std::shared_ptr<const std::atomic<bool>> cancel;
    std::shared_ptr<MeasuredSource> measured;
    std::shared_ptr<korvane::session::ProbeMemo> probes;
    /** Whether the grading may keep its renderings (keepRenderingsWhere). */
    std::function<bool()> keepRenderingsAsked;
    /** Hears the damage graded so far while the grading runs. */
    std::function<void(double)> damageWatch;
    JobLog log;
    ProgressMeter meter;
    std::shared_ptr<const korvane::session::SourceAnalysis> analysis;
    std::unique_ptr<korvane::session::Session> session;
    unsigned long long nextRequest = 1;
    std::uint32_t masterJob = 0;
    std::uint32_t damageJob = 0;
    bool rendered = false;
    bool delivered = false;
    bool impactSettled = false;
    /** A take's late crest waits to be measured beside its grading. */
    bool crestBeside = false;
    /** Handed over before the crest settled: the settled readings are told after the grading. */
    bool settleOwed = false;
    bool gradingDone = false;
    bool observationsPending = false;
    bool failureTold = false;
    bool cancelled = false;
    MasterFormat format;
    std::optional<double> lraMeasured;
    std::vector<korvane::session::OwnedFact> facts;
    std::vector<korvane::session::OwnedFact> damageFacts;
    /** Made by a damage stop under a lower loudness ceiling than the order's. */
    bool gentlerTry = false;
    /** The damage stop's limit, 0..4; NaN when the target has none. */
    double damageLimit = std::numeric_limits<double>::quiet_NaN();
    std::string failureText;
    std::vector<double> passTimes;
    double renderSeconds = 0;
    double impactSeconds = 0;
    std::size_t logMark = 0;
    korvane::session::MasterAudio audio;
};

} // namespace orvello::vantrel
