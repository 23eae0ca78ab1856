#pragma once

#include "core/units/StoredCode.h"
#include "measure/Said.h"
#include "measure/sources/SourceAudio.h"
#include "targets/DeviceTake.h"
#include "targets/GainTrace.h"
#include "targets/LogLine.h"
#include "targets/Reading.h"

#include <cstdint>
#include <limits>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvello::vantrel {

// Stored numbers read by their enum's names.
using korvane::units::code;
using korvane::units::operator==;

/** A number not known. */
inline constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();

/** The step a master job is in. */
enum class Stage : std::uint8_t {
    none = 0,
    measuringSource = 1,
    settingLoudness = 2,
    rendering = 3,
    pass = 4,
    delivering = 5,
    measuringImpact = 6,
    gradingDamage = 7,
    writingFile = 8,
};

/** Why a job failed: the text says all; the source clips and no consent was given; or the
    engine refused the master for want of the source's loudness and true-peak measurements. */
enum class FailReason : std::uint8_t { told = 0, clippedSource = 1, unmeasured = 2 };

/** 0 no grade; 1 very annoying ... 5 imperceptible. */
enum class DamageGrade : std::uint8_t { none = 0, veryAnnoying = 1, annoying = 2, slightlyAnnoying = 3,
                                        perceptible = 4, imperceptible = 5 };

/** How a knee fit ended. */
enum class FitOutcome : std::uint8_t { steppedBack = 0, kept = 1, none = 2 };
constexpr bool storedCode(FitOutcome) { return true; }

/** What to master. */
struct MasterOrder {
    std::string target;
    std::optional<double> lufs; ///< own loudness, LUFS
    std::optional<double> tp;   ///< own true-peak ceiling, dBTP
    bool gradeDamage = true;
    bool clippedConsent = false;
    bool warm = false;
    std::optional<double> damageMax;   ///< the damage stop's limit; empty: the target's own
    std::optional<double> driveDb;     ///< a fixed rule-4 drive; no damage stop then
    std::optional<double> ceilingLufs; ///< a rule-4 loudness ceiling for this master
};

/** How a rule-4 master was taken. */
struct Rule4Take {
    double driveDb = 0;
    double startLufs = 0;
    std::optional<double> ceilingLufs;
    bool fixedDrive = false; ///< the drive was given, not searched
};

/** What to knee-fit: the master to refine and what it was. */
struct FitOrder {
    MasterOrder order;
    Rule4Take take;
    double lufs = 0; ///< its integrated loudness
    double odg = 0;  ///< its objective difference grade, 0 to -4
};

/** A job's progress as its observer sees it. */
struct MasterProgress {
    double bar = 0;  ///< the whole job 0..1; never falls; 1 only once its result is final
    double walk = 0; ///< the current step 0..1
    std::int32_t step = 0;
    std::int32_t steps = 0;
    std::int32_t pass = 0;
    std::int32_t passes = 0;
    Stage stage = Stage::none;
    std::int32_t tryNumber = 0;
    bool handedOver = false;
    double grading = 0; ///< 0..1; never falls
    /** Where the bar stands when the master is first handed over: 1 when nothing follows, less
        when its damage grading (and a damage stop) fill the rest of the bar. */
    double handOverBar = 1;
    /** Where the bar stands when the first master's own work (its grading, a crest after it) is
        done: 1, except for a damage stop's first master, whose stop leaves the rest of the bar to
        the gentler masters it may make. */
    double firstEndBar = 1;
    /** The drive a rule-4 render settled on, dB, as soon as its core told it: what follows the
        master (a knee fit below that drive) is known from then on. */
    std::optional<double> driveDb;
};

/** A master's samples as its job delivered them: `frames` frames of `channels` channels, channel c
    at c x frames. Shared read-only with the job's late measurements while they still read it, so
    that the hand-over copies nothing. */
struct PlanarSamples {
    std::shared_ptr<const float[]> samples;
    std::uint64_t frames = 0;
    std::uint32_t channels = 0;

    bool empty() const { return !samples || frames == 0 || channels == 0; }
    const float* channel(std::uint32_t c) const { return samples.get() + static_cast<std::size_t>(c) * frames; }
};

/** A finished master. Unknown numbers are NaN. */
struct MasterResult {
    std::string targetKey;
    std::string targetName;
    /** The loudness the master aimed at: a mode's "up to" figure, any other target's own. */
    double targetLufs = 0;
    double ceilingDbtp = 0;
    /** The samples, as a job delivers them; `audio` holds them instead where a master was made
        otherwise (a stand-in of a test). Read both through `MasterDelivery.h`. */
    PlanarSamples planar;
    std::vector<std::vector<float>> audio;
    double sampleRate = 0;
    std::int32_t bitDepth = 0;
    double integratedLufs = kUnknown;
    double truePeakDbtp = kUnknown;
    double lraLu = kUnknown;
    double plrDb = kUnknown;
    double gainAppliedDb = kUnknown;
    /** How far the master is under `targetLufs`, LU, when by more than the landing tolerance
        (0.1 LU); a damage stop's gentler try is as far under as the damage stop kept it. */
    std::optional<double> shortfallLu;
    std::uint32_t devicesUsed = 0;
    std::uint32_t devicesOffered = 0;
    std::vector<Reading> readings;
    std::vector<GainTrace> gainTraces;
    std::vector<DeviceTake> deviceTakes;
    std::optional<double> regrownPeaksDb;
    std::vector<LogLine> log;
    std::optional<Rule4Take> rule4;
};

/** The late measurements of a delivered master. */
struct SettledResult {
    std::vector<Reading> readings; ///< the whole table again
    std::vector<LogLine> log;      ///< lines since the hand-over
};

struct DamageScore {
    double odg = 0; ///< 0 to -4
    std::optional<double> audibleShare;
};

/** A master's graded damage. */
struct DamageResult {
    DamageGrade grade = DamageGrade::none;
    std::string words;
    std::optional<DamageScore> score;
    std::vector<LogLine> log;
    Reading reading;
};

/** How a damage stop ended. */
struct StopResult {
    std::int32_t kept = 0; ///< the kept try, 0 when none
    std::optional<MasterResult> master;
    std::optional<DamageResult> damage;
    std::vector<LogLine> log; ///< closing lines when nothing was kept
    /** Sentences about the kept first master that its report adds under Integrated, such as a
        damage over the target's limit; a kept later try carries them in its own readings. */
    std::vector<std::string> said;
};

/** One master of a knee fit. */
struct FitPoint {
    double drive = 0;
    double lufs = 0;
    double damage = 0;
    double price = 0;
    double threshold = 0;
    bool passed = false;
    /** 0 the chosen master, 1 the first the fit made, and on. */
    std::int32_t made = 0;
};

struct FitResult {
    FitOutcome outcome = FitOutcome::none;
    std::vector<FitPoint> points; ///< ascending drive
    std::int32_t kept = -1;       ///< index of the kept point; -1 without points
};

/** Hears a master job. Called on the worker running the job, one call at a time; an
    implementation takes its own locks or posts to its own thread. */
class MasterObserver
{
public:
    virtual ~MasterObserver() = default;
    virtual void progress(const MasterProgress&) {}
    virtual void mastered(MasterResult) {}
    virtual void settled(SettledResult) {}
    virtual void damaged(DamageResult) {}
    virtual void stopped(StopResult) {}
    virtual void fitted(FitResult) {}
    virtual void failed(std::string text, FailReason reason)
    {
        (void)text;
        (void)reason;
    }
    /** Whether this observer takes the audio of a damage stop's kept try before the stop ends
        (keptAudio): one that writes it ahead need not hold it until then. */
    virtual bool takesKeptAudio() const { return false; }
    /** The audio of the gentler try the damage stop keeps for now, told only where taken
        (takesKeptAudio): a try within the maximum, which only a louder try within may replace,
        told again for it. The stop's end then carries the kept master without its samples. */
    virtual void keptAudio(MasterResult master) { (void)master; }
};

/** One master that the damage-stop and knee-fit rounds drive. */
class DamageTake
{
public:
    virtual ~DamageTake() = default;
    /** Opens, measures, renders and waits for the late measurements; false when no master. */
    virtual bool make() = 0;
    /** Grades the damage now and waits; false when cancelled. */
    virtual bool gradeHeld() = 0;
    /** While gradeHeld grades, `watch` hears on its thread the damage graded so far (0 to 4,
        the worst window yet: the damage the grade ends with is at least this) each time it
        grows; an empty watch hears nothing. A take that cannot tell it tells nothing. */
    virtual void watchDamage(std::function<void(double)> watch) { (void)watch; }
    /** The take needs no damage stop. */
    virtual bool exempt() const = 0;
    /** Where the rule-4 search started, LUFS. */
    virtual double startLufs() const = 0;
    /** The ceiling the take was made under, LUFS. */
    virtual double ceilingLufs() const = 0;
    /** The master's integrated loudness, LUFS. */
    virtual double lufs() const = 0;
    /** The graded damage 0 to 4; NaN when ungraded. */
    virtual double damage() const = 0;
    /** Adds a line to the take's log at the current time. */
    virtual void note(std::string line) = 0;
    /** The same for a line kept as it is made; a take that keeps texts only notes its text. */
    virtual void noteSaid(Said line) { note(line.text()); }
    /** Delivers and settles the take. */
    virtual void handOver() = 0;
    /** Tells the observer the damage when the order asks for grading. */
    virtual void tellDamage() = 0;
    /** Hands the take's audio to its observer when it takes a kept try's audio, so that the
        take need not hold it until the stop ends; does nothing otherwise. */
    virtual void handKeptAudio() {}
    /** Ends a damage stop on this take. */
    virtual void endStop(int kept, std::vector<std::string> lines) = 0;
    /** The same with the lines kept as they are made; a take that keeps texts only ends with
        their texts. */
    virtual void endStopSaid(int kept, std::vector<Said> lines)
    {
        std::vector<std::string> texts;
        for (const Said& line : lines)
            texts.push_back(line.text());
        endStop(kept, std::move(texts));
    }
};

} // namespace orvello::vantrel
