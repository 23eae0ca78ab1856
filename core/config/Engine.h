/*
 * Holds the engine's tuning values as nested records whose one operation is comparison member by
 * member. The binders write into single members, first from the engine document and later, for the
 * filter shapes, from the bands document. Numbers mostly start at 0 and switches at false, so a
 * zero does not tell whether its key was ever bound. These types enforce no range or order between
 * members; the binders do, and code that fills an Engine by itself has to keep the same rules.
 */
#pragma once

#include "core/config/ObservationRules.h"
#include "core/config/ValueShapes.h"
#include "core/experiment/Rule4Approach.h"
#include "core/session/records/SaturationType.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace korvane::session::config {

/** Level detector of the glue compressor. */
enum class CompressorDetector : std::uint8_t { peak = 0, rms = 1 };
/** Channel link of the compressor's detector. */
enum class CompressorLink : std::uint8_t { max = 0, meanPower = 1 };
/** What the compressor does to levels beyond its threshold. */
enum class CompressorMode : std::uint8_t { downCompress = 0, upCompress = 1, downExpand = 2 };
/** Where the glue threshold comes from. */
enum class ThresholdFrom : std::uint8_t { shortTermP95 = 0 };
/** Tempo detector confidence. */
enum class TempoConfidence : std::uint8_t { low = 0, medium = 1, high = 2 };

/** The progress-bar weights of the rule4 master job's phases. */
struct Rule4BarWeights {
    // A new member joins the comparison without further code, and doubles have to match exactly,
    // with no tolerance.
    friend bool operator==(const Rule4BarWeights&, const Rule4BarWeights&) = default;
    double convertWeight = 0;
    double saturationPassWeight = 0;
    double statisticsWeight = 0;
    double wholePassWeight = 0;
    double replayPassWeight = 0;
    double tailWeight = 0;
    double passRenderShare = 0;
    double deliveryRenderWeight = 0;
    double deliveryCheckWeight = 0;
    // The two pass counts are whole numbers among weights and shares held as doubles.
    std::int32_t saturationPasses = 0;
    std::int32_t landingPasses = 0;
    double deliveryReserve = 0;
    double impactReadShare = 0;
    double approachProbes = 0;
};

/** Filter shape of an equaliser band device. */
enum class BandType : std::uint8_t { bell = 0, highShelf = 1 };

/**
    The engine rules: every section of the engine document bound into a nested
    record, each member named after its document key, in the order of the
    document's sections. Sections whose members are not listed yet are checked
    for presence by the binder and keep their initial values.
*/
struct Engine {
    // Compares every section in turn, so each nested type needs its own operator== for this
    // default to work.
    friend bool operator==(const Engine&, const Engine&) = default;
    /** The `[input]` section. */
    struct Input {
        friend bool operator==(const Input&, const Input&) = default;
        double referenceLufs = 0;
        struct Quiet {
            friend bool operator==(const Quiet&, const Quiet&) = default;
            double warningLufs = 0;
            double gainOnlyLufs = 0;
        } quiet;
        double shortSeconds = 0;
    };
    /** The `[landing]` section; per-character arrays are indexed clean 0, dense 1, extreme 2, nuke 3. */
    struct Landing {
        friend bool operator==(const Landing&, const Landing&) = default;
        // Separate from the passes of curve and curve3, which carry their own counts.
        std::int32_t passes = 0;
        double toleranceLu = 0;
        double truePeakAimDb = 0;
        bool onSourceGate = false;
        struct LimiterBudget {
            friend bool operator==(const LimiterBudget&, const LimiterBudget&) = default;
            double quietDb = 0;
            double middleDb = 0;
            double loudDb = 0;
            Pair middleLufs;
        } limiterBudget;
        struct Max {
            friend bool operator==(const Max&, const Max&) = default;
            double ceilingLufs = 0;
            double floorLufs = 0;
            // One element per character, so the index runs from 0 to 3 as for the other
            // four-element arrays of this section.
            std::array<double, 4> budgetDb{};
            double budgetResolutionDb = 0;
        } max;
        double limiterSlopeBelow = 0;
        double limiterSlopeSpacingDb = 0;
        std::int32_t preLimiterCacheMb = 0;
        /** `landing.curve`. */
        struct Curve {
            friend bool operator==(const Curve&, const Curve&) = default;
            double limiterA = 0;
            double limiterB = 0;
            double glueShare = 0;
            double limiterToleranceDb = 0;
            double cutToleranceDb = 0;
            double gainProbeDb = 0;
            double saturationKnobDb = 0;
            double minLever = 0;
            std::int32_t renders = 0;
            std::int32_t passes = 0;
            std::array<double, 4> cutMaxDb{};
            std::array<double, 4> priorU{};
            std::array<double, 4> lever{};
            std::array<double, 4> gainSlope{};
        } curve;
        /** `landing.curve3`. */
        struct Curve3 {
            // Holds single values where Curve has one per character: cutMaxDb is an array of four
            // there and one number here.
            friend bool operator==(const Curve3&, const Curve3&) = default;
            double needA = 0;
            double needB = 0;
            double cutMaxDb = 0;
            double curveStepDb = 0;
            double cutEventsPerSecond = 0;
            double cutMergeMs = 0;
            double cutRunMaxMs = 0;
            double cutWindowS = 0;
            double cutColumnMs = 0;
            double glueShare = 0;
            double glueMaxDb = 0;
            double gluePlrFromDb = 0;
            double gluePlrSpanDb = 0;
            double glueFloor = 0;
            double limiterBaseDb = 0;
            double limiterSoftDb = 0;
            double saturationSoftDb = 0;
            double saturationSlope = 0;
            double toleranceDb = 0;
            double softToleranceDb = 0;
            double cutToleranceDb = 0;
            double gainProbeDb = 0;
            double firstGainSlope = 0;
            double saturationKnobDb = 0;
            double leverPrior = 0;
            double minLever = 0;
            std::int32_t renders = 0;
            std::int32_t passes = 0;
        } curve3;
        /** `landing.rule4`; the arrays are indexed clean 0, dense 1, extreme 2. */
        struct Rule4 {
            friend bool operator==(const Rule4&, const Rule4&) = default;
            // A quiet NaN compares unequal to everything, itself included, so an absent cap has to
            // be detected with std::isnan and not with == kNoCap. Being static, the constant takes
            // no space in the record and no part in its comparison.
            static constexpr double kNoCap = std::numeric_limits<double>::quiet_NaN();
            // Three elements, not four: index 3, nuke, is valid in the arrays of Landing::Curve
            // but out of bounds in this record.
            std::array<double, 3> lambda{};
            std::array<double, 3> limiterPushDb{};
            /** NaN (no cap) where the key is absent. */
            std::array<double, 3> pumpCapDb{kNoCap, kNoCap, kNoCap};
            std::array<double, 3> ceilingLufs{};
            std::array<double, 3> damageMax{};
            std::array<double, 3> asIsAtLufs{};
            double asIsLimiterMaxDb = 0;
            double asIsGainMaxDb = 0;
            double targetLambdaMax = 0;
            double targetPushMinDb = 0;
            double targetDamageMin = 0;
            double quietLimiterMaxDb = 0;
            // Starts at whole, unlike the numbers around it, which start at 0.
            experiment::Rule4Approach ceilingApproach = experiment::Rule4Approach::whole;
            std::int32_t ceilingApproachProbes = 0;
            double ceilingApproachWithinLu = 0;
        } rule4;
    };
    /** The `[limiter]` section. */
    struct Limiter {
        friend bool operator==(const Limiter&, const Limiter&) = default;
        double ceilingMarginDb = 0;
        // Also handed to the chain planner as the limiter's lookahead, so a change here can make
        // the chain section fail its check.
        double lookaheadMs = 0;
        double releaseMs = 0;
        bool dualRelease = false;
        double slowReleaseMs = 0;
        /** `limiter.peakClipper`; its `place` word is checked, not kept. */
        struct PeakClipper {
            friend bool operator==(const PeakClipper&, const PeakClipper&) = default;
            Pair manualDomain;
            double littleNeedDb = 0;
            double shortP90Ms = 0;
            double shortBassShare = 0;
            double shortPlrDb = 0;
            double longP90Ms = 0;
            double longBassShare = 0;
            double longPlrDb = 0;
            double clippedPerMinute = 0;
            double shortCutDb = 0;
            double betweenCutDb = 0;
            double bassBelowHz = 0;
            double densityMinusDb = 0;
            double densityWithinDb = 0;
            double kneeDb = 0;
            double manualMinDb = 0;
            double manualMaxDb = 0;
            double manualStepDb = 0;
        } peakClipper;
        ControlRange releaseMsControl;
        ControlRange lookaheadMsControl;
        /** Lowest and highest oversampling factor, integers kept as doubles. */
        Pair oversamplingDomain;
    };
    /** The `[lowEnd]` section. */
    struct LowEnd {
        friend bool operator==(const LowEnd&, const LowEnd&) = default;
        // Accepted from 0 to 1.
        double occupiedFromDuty = 0;
        double occupiedMarginWhenOnDb = 0;
        // Accepted from -240 to 0, so a stored value is zero or negative.
        double noteRangeShareAtLeastDb = 0;
        // Sits outside run but is an analyser parameter all the same: it goes into the plan check
        // of both crossovers.
        double lowestNoteFromHz = 0;
        // Has to lie strictly below run.crossoverHz. The analyser must also accept a plan in which
        // it replaces that crossover and everything else stays equal.
        double infraLowCrossoverHz = 0;
        /** `lowEnd.run`: the low-end analyser's parameters. */
        struct Run {
            // The eight members are checked as a set: the analyser is asked for a plan after all
            // of them have been read.
            friend bool operator==(const Run&, const Run&) = default;
            double crossoverHz = 0;
            double lowNoteHz = 0;
            double highNoteHz = 0;
            double noteTopHz = 0;
            // The transform order for rates up to fftOrderUpToHz, accepted from 0 to 30; higher
            // rates add to it.
            std::int32_t fftOrder = 0;
            // Each doubling of this limit that a rate needs adds one to the order. With order 13
            // and a limit of 48000, a rate of 192000 takes two doublings and gives 15.
            double fftOrderUpToHz = 0;
            double dutyThresholdDb = 0;
            // Converted to an unsigned 32-bit number when the plan is made.
            std::int32_t skipBlocks = 0;
        } run;
    };
    /** The `[hpf]` high-pass filter device. */
    struct Hpf {
        friend bool operator==(const Hpf&, const Hpf&) = default;
        /** A named frequency mark. */
        struct Mark {
            friend bool operator==(const Mark&, const Mark&) = default;
            // An owned string, so a mark does not depend on the document table it was read from.
            std::string key;
            double hz = 0;
        };
        // Text here, whereas monoBass.frequencyDomain is a Pair of numbers; it cannot serve
        // directly as a numeric range.
        std::string frequencyDomain;
        Pair slopeDomain;
        std::int32_t slopeMultiple = 0;
        double hzStep = 0;
        std::int32_t band = 0;
        double hzMin = 0;
        double hzMax = 0;
        double machineTopHz = 0;
        std::vector<std::int32_t> slopes;
        std::vector<std::int32_t> slopesNormal;
        std::int32_t slopeDefault = 0;
        struct Note {
            friend bool operator==(const Note&, const Note&) = default;
            double soundingAtLeastS = 0;
        } note;
        /** low lowHz, high highHz, warningLow warningLowHz, warningHigh warningHighHz. */
        Comfort comfort;
        double curveTopDb = 0;
        double curveBottomDb = 0;
        double curveStepDb = 0;
        double curveHeadroomDb = 0;
        std::vector<Mark> marks;
    };
    /** The `[monoBass]` section. */
    struct MonoBass {
        friend bool operator==(const MonoBass&, const MonoBass&) = default;
        /** Allowed mono-bass frequencies, Hz; also bounds the target rows. */
        Pair frequencyDomain;
        Pair lowWidthDomain;
        double lowWidth = 0;
        Pair lowWidthRange;
        double lowWidthStep = 0;
        Pair frequencyRange;
        double frequencyStep = 0;
        struct Loss {
            friend bool operator==(const Loss&, const Loss&) = default;
            double warnFromDb = 0;
            double offAboveDb = 0;
            double soundingWithinDb = 0;
            double soundingAtLeastS = 0;
        } loss;
        struct Zones {
            // The zones are fixed members rather than a list, so a further zone means a new member
            // here.
            friend bool operator==(const Zones&, const Zones&) = default;
            Pair club;
            Pair vinyl;
        } zones;
        Comfort comfort;
    };
    /** The `[compressor]` character of the glue compressor. */
    struct Compressor {
        friend bool operator==(const Compressor&, const Compressor&) = default;
        // Starts at peak, which is also a legal document word, so the value alone does not show
        // that the key was read.
        CompressorDetector detector = CompressorDetector::peak;
        // Read and held to 0.1 to 1000 ms whichever detector is chosen, not just for rms.
        double rmsWindowMs = 0;
        CompressorLink link = CompressorLink::max;
        CompressorMode mode = CompressorMode::downCompress;
        double rangeDb = 0;
        double makeupDb = 0;
        bool autoMakeup = false;
        // Accepted from 0 to 20 ms, then used by the chain planner together with the limiter's
        // lookahead.
        double lookaheadMs = 0;
        // Accepted from 0 to 1000 Hz; the chain planner receives it as well, so it must be bound
        // before the chain is checked.
        double sidechainHpfHz = 0;
        // The enum has a single value, so the document word is checked but the stored result
        // cannot vary.
        ThresholdFrom thresholdFrom = ThresholdFrom::shortTermP95;
        /** Clamps: low holds min, high holds max. */
        struct Limits {
            friend bool operator==(const Limits&, const Limits&) = default;
            Pair threshOffset;
            Pair attack;
            // Its lowest allowed value is 1, and the binder sets no practical upper bound, unlike
            // the other three pairs.
            Pair release;
            Pair knee;
        } limits;
        struct Tempo {
            friend bool operator==(const Tempo&, const Tempo&) = default;
            // Accepted from 20 to 400.
            double bpmWhenUnsure = 0;
            TempoConfidence trustedConfidence = TempoConfidence::low;
        } tempo;
    };
    /** The `[glue]` device: the glue compressor's controls and laws. */
    struct Glue {
        friend bool operator==(const Glue&, const Glue&) = default;
        /** One `glue.byTarget` entry. */
        struct TargetAmount {
            friend bool operator==(const TargetAmount&, const TargetAmount&) = default;
            std::string target;
            double value = 0;
        };
        Pair domain;
        /** The key `default` (a word C++ reserves). */
        double defaultDb = 0;
        double whenTicked = 0;
        struct Ticked {
            friend bool operator==(const Ticked&, const Ticked&) = default;
            double ratio = 0;
            double kneeDb = 0;
            double attackMs = 0;
            double releaseMs = 0;
        } ticked;
        // A list of name and value pairs, so finding a target means a search, and two lists with
        // the same entries in another order compare unequal.
        std::vector<TargetAmount> byTarget;
        Law ratio;
        Law threshOffset;
        Law attack;
        Law knee;
        Law divisor;
        double knobMinDb = 0;
        double knobMaxDb = 0;
        double knobStepDb = 0;
        double detectorOverP95Db = 0;
        Pair mixDomain;
        Pair mixRange;
        double mix = 0;
        double mixStep = 0;
        Comfort comfort;
        Comfort mixComfort;
        ControlRange thresholdDbControl;
        ControlRange ratioControl;
        ControlRange kneeDbControl;
        ControlRange attackMsControl;
        ControlRange releaseMsControl;
    };
    /** The `[saturation]` device. */
    struct Saturation {
        friend bool operator==(const Saturation&, const Saturation&) = default;
        Pair driveDomain;
        Pair mixDomain;
        // Starts at tanh until a shape is bound.
        SaturationType shape = SaturationType::tanh;
        double driveDb = 0;
        double whenTicked = 0;
        Pair driveRange;
        double driveStep = 0;
        Comfort driveComfort;
        double bias = 0;
        double mix = 0;
        Pair mixRange;
        double mixStep = 0;
        double autoComp = 0;
        double dcBlockHz = 0;
        struct Cut {
            friend bool operator==(const Cut&, const Cut&) = default;
            double loudShare = 0;
        } cut;
    };
    /** The `[tilt]` device; hz comes from the bands document. */
    struct Tilt {
        friend bool operator==(const Tilt&, const Tilt&) = default;
        Pair domain;
        std::int32_t band = 0;
        // Filled in the later bands step, from 20 to 20000 Hz. There is no q beside it because the
        // tilt table of the bands document is read for type and hz alone.
        double hz = 0;
        Pair normal;
        Pair hard;
        double step = 0;
    };
    /** The `[low]` shelf device; hz and q come from the bands document. */
    struct Low {
        friend bool operator==(const Low&, const Low&) = default;
        Pair domain;
        std::int32_t band = 0;
        // Comes with q from the bands document, whose type word must be lowShelf; that word is
        // checked and not kept here.
        double hz = 0;
        double q = 0;
        Pair normal;
        Pair hard;
        double step = 0;
    };
    /** One band device of `[bands]`; type, hz and q come from the bands document. */
    struct Band {
        friend bool operator==(const Band&, const Band&) = default;
        std::int32_t band = 0;
        // Kept because these devices may be bell or highShelf. An unknown word is refused and
        // leaves the value as it was, which for a fresh record is bell.
        BandType type = BandType::bell;
        // hz and q arrive after the engine document has been bound, so the bands step must set
        // single members; assigning a whole new Band there would wipe the rest.
        double hz = 0;
        // Accepted from 0.1 to 10, the same range as the q of the low shelf.
        double q = 0;
        Pair domain;
        Pair normal;
        Pair hard;
        double step = 0;
    };
    /** The five band devices. */
    struct Bands {
        // Another device needs a member here and an entry in both lists of bindBands, whose loop
        // counts to five.
        friend bool operator==(const Bands&, const Bands&) = default;
        Band body;
        Band mud;
        Band forward;
        Band brightness;
        Band air;
    };
    /** The `[eq]` section. */
    struct Eq {
        friend bool operator==(const Eq&, const Eq&) = default;
        struct Curve {
            friend bool operator==(const Curve&, const Curve&) = default;
            double warnDb = 0;
            double scaleDb = 0;
            double fieldDb = 0;
        } curve;
    };
    /** The `[chain]` topology. */
    struct Chain {
        // Each member has its own range, but the three are also judged together by the chain
        // planner, so values that are fine singly may be refused as a set.
        friend bool operator==(const Chain&, const Chain&) = default;
        std::int32_t internalBlock = 0;
        // Accepted from 1 to 64, so a bound value can be used as a divisor.
        std::int32_t oversampleFactor = 0;
        std::int32_t tapsPerPhase = 0;
    };
    /** The `[stages]` switched on by default. */
    struct Stages {
        // These switches do not influence the chain check, which plans with its own fixed set of
        // stages.
        friend bool operator==(const Stages&, const Stages&) = default;
        bool eq = false;
        bool monoBass = false;
        bool compressor = false;
        bool clipper = false;
        // Starts false like the others, yet a document may not say false: the binder refuses it as
        // Fixed.
        bool limiter = false;
        bool dither = false;
    };
    /** The `[dither]` section. */
    struct Dither {
        friend bool operator==(const Dither&, const Dither&) = default;
        /** Noise-shaping kind. */
        enum class Shaping : std::uint8_t { none = 0, weighted = 1, psycho = 2 };
        // Accepted from 8 to 32 bits and the upper limit for shapingUpToBits.
        std::int32_t onUpToBits = 0;
        Shaping shaping = Shaping::none;
        // May equal onUpToBits but not exceed it: 16 with 16 passes, 24 with 16 is refused.
        std::int32_t shapingUpToBits = 0;
        // Written in the document as a string of 16 hexadecimal digits, since a signed 64-bit TOML
        // integer could not hold the upper half of this range.
        std::uint64_t seed = 0;
        bool autoBlank = false;
        // Held to 1 to 1048576 even when autoBlank is false.
        std::int32_t autoBlankSamples = 0;
    };
    /** The `[masteredDelivery]` ceilings of an already mastered source. */
    struct MasteredDelivery {
        friend bool operator==(const MasteredDelivery&, const MasteredDelivery&) = default;
        double loudAboveLufs = 0;
        // Both ceilings are accepted from -12 to 0, so neither can lie above full scale.
        double loudCeilingDbTp = 0;
        double regularCeilingDbTp = 0;
    };
    /** The `[deEsser]` device. */
    struct DeEsser {
        friend bool operator==(const DeEsser&, const DeEsser&) = default;
        bool offered = false;
        bool automatic = false;
        // Its range is not fixed: it comes from the bounds that reading depthDb returns.
        double manualDepthDb = 0;
        std::int32_t band = 0;
        double q = 0;
        // Accepted from 0 to 1, as is rel.
        double atk = 0;
        double rel = 0;
        double offsetDb = 0;
        double ratioSlope = 0;
        // A positive amount from 0 to 24, strictly below maxDepthDb. The signs differ from
        // depthDb, which runs from -48 to 0, so the two cannot be compared without a change of
        // sign.
        double minDepthDb = 0;
        double maxDepthDb = 0;
        double confidenceAbove = 0;
        // May be negative, down to -6, and must be strictly below maxDeltaLufs.
        double minDeltaLufs = 0;
        double maxDeltaLufs = 0;
        double centreStepHz = 0;
        // Accepted from 0.01 to 1, so a bound step is above zero and a loop that advances by it
        // makes progress.
        double widthStepOct = 0;
        double depthStepDb = 0;
        Pair centreHz;
        Pair widthOct;
        Pair depthDb;
        // Not empty, between 0 and 1 and strictly rising, so it holds no duplicates.
        std::vector<double> witnessQuantiles;
    };
    /** The `[stereoBursts]` analyser parameters. */
    struct StereoBursts {
        friend bool operator==(const StereoBursts&, const StereoBursts&) = default;
        double bandLowHz = 0;
        double bandHighHz = 0;
        double hopMs = 0;
        double baselineMs = 0;
        double enterDb = 0;
        double exitDb = 0;
        std::int32_t eventCapacity = 0;
    };
    /** The `[crest]` analyser parameters. */
    struct Crest {
        friend bool operator==(const Crest&, const Crest&) = default;
        // A vector although exactly three edges are required. A list of another length is refused
        // yet may still be stored, so check the size before indexing.
        std::vector<double> bandEdgesHz;
        // Has to be a whole multiple of 10 ms as written: 20 fits, 12.5 does not.
        double hopMs = 0;
        // Read without a range of its own; the analyser's plan decides whether it is usable.
        std::int32_t blockHops = 0;
        double bandShareFloorDb = 0;
        double floorDb = 0;
        // Bound with its own range of 0 to 200, as it is not one of the analyser parameters; the
        // same goes for noProgrammeDb, from -1000 to 0.
        double belowMeanSquareDb = 0;
        double noProgrammeDb = 0;
    };
    /** The `[cost]` measurements of what a master cost the programme. */
    struct Cost {
        friend bool operator==(const Cost&, const Cost&) = default;
        double activityBelowIntegratedLu = 0;
        double activityFloorLufs = 0;
        double limiterActiveInputDb = 0;
        // Has its own range, 0.1 to 60 seconds, apart from blockSeconds at 0.01 to 10; no order
        // between the two is required.
        double firstBlockSeconds = 0;
        double blockSeconds = 0;
        double histogramStepDb = 0;
        double absoluteGateLufs = 0;
        // Accepted from -60 to 0, so it is an offset that lowers a level when added to it.
        double relativeGateLu = 0;
        double tooQuietBelowLufs = 0;
        double grWindowSeconds = 0;
        // At least 1, and grTraceBucketsMax may equal it but not fall below it.
        std::int32_t grTraceBucketsMin = 0;
        std::int32_t grTraceBucketsMax = 0;
        // Kept as a list, though the binder accepts one content: 0.5 followed by 0.95.
        std::vector<double> printedQuantiles;
        struct Pumping {
            friend bool operator==(const Pumping&, const Pumping&) = default;
            double highPassHz = 0;
            // Bounded on both sides: strictly above highPassHz and strictly below half of
            // minTraceRateHz.
            double lowPassHz = 0;
            double settleSeconds = 0;
            double minTraceRateHz = 0;
        } pumping;
        struct Sections {
            friend bool operator==(const Sections&, const Sections&) = default;
            double changeLu = 0;
            double minSeconds = 0;
            // A share from 0 to 1, not a time, unlike minSeconds above.
            double masterShorterByAtMost = 0;
            double minComparedShare = 0;
            // A whole number from 0 to 1000.
            std::int32_t worstNamedAbove = 0;
            double quantile = 0;
        } sections;
        struct Damage {
            friend bool operator==(const Damage&, const Damage&) = default;
            double windowSeconds = 0;
            // Has to divide windowSeconds into one, two, three or four whole hops: a window of 10
            // allows 10, 5 and 2.5, among others.
            double hopSeconds = 0;
            // Four floors from -4 to 0 in strictly falling order, so the first entry is the
            // highest.
            std::vector<double> gradeFloorsOdg;
            double referenceBelowDb = 0;
            std::int32_t resamplerTaps = 0;
        } damage;
    };
    /** The `[progress]` weights. */
    struct Progress {
        friend bool operator==(const Progress&, const Progress&) = default;
        // The weights are found by position alone: index 2 is lowEnd120 and index 12
        // excursionsIndex. A new analysis changes both the array size and the meaning of later
        // positions.
        struct Analysis {
            friend bool operator==(const Analysis&, const Analysis&) = default;
            double referenceSeconds = 0;
            double estimateFromSeconds = 0;
            /** loudness, report, lowEnd120, lowEnd150, forensics, stereo, lowEndSweep,
                stereoBursts, crest, hum, tempo, waveformIndex, excursionsIndex. */
            std::array<double, 13> weights{};
        } analysis;
        struct Master {
            friend bool operator==(const Master&, const Master&) = default;
            double passWeight = 0;
            double measureWeight = 0;
            std::int32_t expectedPasses = 0;
            // The limits by character are four separate members, so they cannot be indexed by
            // character number as the landing arrays are.
            std::int32_t expectedPassesMaxClean = 0;
            std::int32_t expectedPassesMaxDense = 0;
            std::int32_t expectedPassesMaxExtreme = 0;
            std::int32_t expectedPassesMaxNuke = 0;
            // The weights of the rule4 job sit beside passWeight and measureWeight and do not
            // replace them.
            Rule4BarWeights rule4;
        } master;
    };
    /** The `[blindTest]` settings. */
    struct BlindTest {
        friend bool operator==(const BlindTest&, const BlindTest&) = default;
        // Plain names, not pointers to target rows, so they remain valid when the rows are moved
        // or copied.
        std::vector<std::string> targets;
        double fragmentSeconds = 0;
        std::int32_t repeats = 0;
        double matchToleranceLu = 0;
        struct Listened {
            friend bool operator==(const Listened&, const Listened&) = default;
            std::int32_t minSwitches = 0;
        } listened;
    };

    std::string defaults;
    Input input;
    Landing landing;
    Limiter limiter;
    LowEnd lowEnd;
    Hpf hpf;
    MonoBass monoBass;
    // Bound before chain is checked, as the planner takes its lookahead and side-chain filter; the
    // limiter record supplies a lookahead in the same way.
    Compressor compressor;
    Glue glue;
    Saturation saturation;
    // Tilt, low and bands are the sections filled from two documents; until the bands document is
    // bound, their hz and q values are still 0.
    Tilt tilt;
    Low low;
    Bands bands;
    Eq eq;
    Chain chain;
    Stages stages;
    Dither dither;
    MasteredDelivery masteredDelivery;
    DeEsser deEsser;
    StereoBursts stereoBursts;
    ObservationRules observations;
    Crest crest;
    Cost cost;
    Progress progress;
    BlindTest blindTest;
};

} // namespace korvane::session::config
