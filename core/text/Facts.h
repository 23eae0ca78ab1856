/*
 * Gives the catalogue sentences fixed numbers and describes the arguments they take. Code builds a
 * Fact from a constant in `facts`; factRow later finds the row with the same id, and that row
 * tells how the Fact's unnamed slots fill the sentence. argIndex turns a placeholder name into the
 * slot to read. The constants and the table are separate, so a sentence that is added, dropped or
 * renumbered has to change in both, and a changed total has to change kFactCount too.
 */
#pragma once

#include "core/text/Fact.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvane::session::text {

namespace detail {

/** One argument of a sentence: its placeholder name, its kind and, for a term, the group its word
    must belong to (empty otherwise). */
struct ArgSpec
{
    // A Fact stores its arguments by position, so this name is the link between placeholder and
    // slot: if the row lists it second, argIndex answers 1 and the argument is `args[1]` of the
    // Fact. Reordering a row therefore means reordering the arguments wherever that Fact is built.
    // The view does not own its characters, which must outlive the row.
    std::string_view name;
    // Stays empty in slots past the row's count, as in an unused Arg. A Fact with another kind in
    // this slot still compiles, but it does not match its row and renders as empty text.
    ArgKind kind = ArgKind::empty;
    // A Term is a plain number, so the type alone would accept a word from any group; this narrows
    // the choice.
    std::string_view group;
};

/** One sentence of the catalogue: its number, its key under `messages` and its arguments. */
struct FactRow
{
    // The search key: rows must ascend by it without duplicates. A default-built row or Fact has
    // 0, which no constant in `facts` uses.
    FactId id = 0;
    // Stands for KEY in messages.KEY.CODE, so it has to be spelled as in the catalogue document.
    std::string_view key;
    // Slot i here describes slot i of a Fact, hence the shared size. With at most five arguments
    // to a sentence, the sixth slot stays empty.
    std::array<ArgSpec, Fact::kSlots> args{};
    /** Arguments in use, 0 to 5. */
    std::uint64_t count = 0;
};

/** Number of sentences. */
inline constexpr std::size_t kFactCount = 268;

/** Every sentence, sorted by id. */
extern const std::array<FactRow, kFactCount> kFacts;

/** The row of a sentence, by binary search; null when no row has the id. */
const FactRow* factRow(FactId id);

/** The first argument of the row with that name, or -1. */
int argIndex(const FactRow& row, std::string_view name);

} // namespace detail

/** The sentence numbers by key. */
namespace facts {

// The constants from here down number 268, the same as kFactCount. More rows than that count do
// not compile; fewer would leave std::array to fill the tail with rows of id 0, which breaks the
// ascending order that the search relies on.
inline constexpr FactId value = 1;
inline constexpr FactId landingPass = 2;
inline constexpr FactId landingConverged = 3;
inline constexpr FactId pairsConsistent = 4;
inline constexpr FactId loudestLowNote = 5;
inline constexpr FactId wideBass = 6;
inline constexpr FactId rateAboveLimit = 7;
inline constexpr FactId machineDifferences = 8;
// 9 and 10 are unused, so from here on an id minus 1 is no longer the row index: with one row per
// constant, 11 is the ninth row, `kFacts[8]`. Use factRow to get from id to row.
inline constexpr FactId masterLandingMiss = 11;
inline constexpr FactId masterHintSubBass = 12;
inline constexpr FactId masterHintPeaks = 13;
inline constexpr FactId masterHintDark = 14;
inline constexpr FactId masterHintDemand = 15;
inline constexpr FactId masterHintGainRange = 16;
inline constexpr FactId masterHintTruePeak = 17;
inline constexpr FactId masterCrestSourceRate = 18;
inline constexpr FactId masterCrestPending = 19;
inline constexpr FactId masterCrestUnavailable = 20;
inline constexpr FactId masterReportUnavailable = 21;
inline constexpr FactId masterCrestDelivered = 22;
inline constexpr FactId masterLandingAbove = 23;
inline constexpr FactId masterCostShape = 24;
inline constexpr FactId masterCostCrest = 25;
inline constexpr FactId masterCostPumping = 26;
inline constexpr FactId masterCostK2Deferred = 27;
inline constexpr FactId masterCostUnavailable = 28;
inline constexpr FactId planWaiting = 29;
// A shared prefix does not mean one run of numbers. The hpf constants take 30 to 36, 40, 46 to 48
// and 500 to 503, so a range test on the id would miss some of them or catch others.
inline constexpr FactId hpfNote = 30;
inline constexpr FactId hpfBelowFloor = 31;
inline constexpr FactId hpfTop = 32;
inline constexpr FactId hpfUnsure = 33;
inline constexpr FactId hpfShort = 34;
inline constexpr FactId hpfQuiet = 35;
inline constexpr FactId hpfUnmeasured = 36;
inline constexpr FactId monoBassPartial = 37;
inline constexpr FactId monoBassAntiPhase = 38;
inline constexpr FactId monoBassUnmeasured = 39;
inline constexpr FactId hpfFloor = 40;
inline constexpr FactId glueUnavailable = 41;
inline constexpr FactId glueTempoFallback = 42;
inline constexpr FactId glueReleaseHeld = 43;
inline constexpr FactId masterGlue = 44;
inline constexpr FactId masterSaturation = 45;
inline constexpr FactId hpfByHand = 46;
inline constexpr FactId hpfKept = 47;
inline constexpr FactId hpfOff = 48;
inline constexpr FactId monoBassByHand = 49;
inline constexpr FactId monoBassKept = 50;
inline constexpr FactId monoBassPartWeighed = 51;
inline constexpr FactId limiterShort = 52;
inline constexpr FactId limiterBetween = 53;
inline constexpr FactId limiterManual = 54;
inline constexpr FactId limiterNeedlesOff = 55;
inline constexpr FactId limiterLittleNeed = 56;
inline constexpr FactId limiterNoExcursions = 57;
inline constexpr FactId limiterUnmeasured = 58;
inline constexpr FactId limiterClipped = 59;
inline constexpr FactId limiterLowPlr = 60;
inline constexpr FactId limiterBass = 61;
inline constexpr FactId limiterLong = 62;
inline constexpr FactId limiterNoClipper = 63;
inline constexpr FactId limiterQuiet = 64;
inline constexpr FactId limiterPending = 65;
inline constexpr FactId limiterPlain = 66;
inline constexpr FactId needlesAgainstMachine = 67;
inline constexpr FactId vinylCeiling = 68;
inline constexpr FactId vinylNeedles = 69;
inline constexpr FactId vinylTop = 70;
inline constexpr FactId ditherOn = 71;
inline constexpr FactId ditherOffByHand = 72;
inline constexpr FactId ditherOff = 73;
inline constexpr FactId ditherNotApplied = 74;
inline constexpr FactId ditherKept = 75;
inline constexpr FactId masterVinylReady = 76;
inline constexpr FactId masterVinylDeparts = 77;
inline constexpr FactId masterVinylChecked = 78;
inline constexpr FactId masterVinylUncheckable = 79;
// 80 and 81 interrupt the masterVinyl constants, which go on at 82. Neighbouring numbers say
// nothing about related sentences.
inline constexpr FactId masterQuietInput = 80;
inline constexpr FactId targetChangeResetsEdits = 81;
inline constexpr FactId masterVinylNoFold = 82;
inline constexpr FactId masterVinylFoldDeparts = 83;
inline constexpr FactId masterVinylNoHighPass = 84;
inline constexpr FactId masterVinylHighPassDeparts = 85;
inline constexpr FactId masterVinylCeilingDeparts = 86;
inline constexpr FactId masterVinylNeedlesDeparts = 87;
inline constexpr FactId masterLandingSolved = 88;
inline constexpr FactId masterLandingUnreachable = 89;
inline constexpr FactId masterLandingPassLimit = 90;
inline constexpr FactId masterLandingBetween = 91;
inline constexpr FactId masterLandingFailed = 92;
inline constexpr FactId masterCostSection = 93;
inline constexpr FactId masterCostSections = 94;
inline constexpr FactId masterCostLimiter = 95;
inline constexpr FactId masterCostActive = 96;
inline constexpr FactId masterCostBands = 97;
inline constexpr FactId masterPeaksAboveCeiling = 98;
inline constexpr FactId glueTempoUnsure = 99;
// 100 is unused. The rejected constants fill 101 to 139 except 127, then continue at 180 and 181.
inline constexpr FactId rejectedFloatingPointEnvironment = 101;
inline constexpr FactId rejectedNoSource = 102;
inline constexpr FactId rejectedNotPlaced = 103;
inline constexpr FactId rejectedNotMeasured = 104;
inline constexpr FactId rejectedBusy = 105;
inline constexpr FactId rejectedNoJob = 106;
inline constexpr FactId rejectedNoMaster = 107;
inline constexpr FactId rejectedUnknownTarget = 108;
inline constexpr FactId rejectedNotOffered = 109;
inline constexpr FactId rejectedUnknownJob = 110;
inline constexpr FactId rejectedUnknownMaster = 111;
inline constexpr FactId rejectedNotFinite = 112;
inline constexpr FactId rejectedNotOneOf = 113;
inline constexpr FactId rejectedOutOfDomain = 114;
inline constexpr FactId rejectedBadChannels = 115;
inline constexpr FactId rejectedBadRate = 116;
inline constexpr FactId rejectedNoAudio = 117;
inline constexpr FactId rejectedTooLong = 118;
inline constexpr FactId rejectedNoJobId = 119;
inline constexpr FactId rejectedInvalidUtf8 = 120;
inline constexpr FactId rejectedProjectTooLarge = 121;
inline constexpr FactId rejectedProjectSyntax = 122;
inline constexpr FactId rejectedProjectMissing = 123;
inline constexpr FactId rejectedProjectType = 124;
inline constexpr FactId rejectedProjectUnknownKey = 125;
inline constexpr FactId rejectedUnknownDefaults = 126;
// An id without a row, as 127 would be in a table that follows these constants, makes factRow
// answer null. Test the pointer before reading the row.
inline constexpr FactId rejectedNewerDefaults = 128;
inline constexpr FactId rejectedRateAboveLimit = 129;
inline constexpr FactId rejectedMemory = 130;
inline constexpr FactId rejectedContract = 131;
inline constexpr FactId rejectedOutputPending = 132;
inline constexpr FactId rejectedMandatoryUnavailable = 133;
inline constexpr FactId rejectedDeliveryFormat = 134;
inline constexpr FactId rejectedPlanPending = 135;
inline constexpr FactId rejectedDamageSettled = 136;
inline constexpr FactId rejectedDamageQueued = 137;
inline constexpr FactId rejectedDamageQueueFull = 138;
inline constexpr FactId rejectedClippedGain = 139;
// A different sentence from rejectedOutOfDomain, 114, just as 181 differs from rejectedNotOneOf,
// 113. When switching between such a pair, check the arguments against the new row as well.
inline constexpr FactId rejectedOutOfDomainValue = 180;
inline constexpr FactId rejectedNotOneOfValue = 181;
// The digit is part of the name and not an offset from zero: measurement1 is 200 and measurement2
// is 201.
inline constexpr FactId measurement1 = 200;
inline constexpr FactId measurement2 = 201;
inline constexpr FactId masterPass = 202;
inline constexpr FactId masterReady = 203;
inline constexpr FactId cancelled = 204;
inline constexpr FactId convert = 205;
inline constexpr FactId lra = 206;
// `final` is special to the language only in certain places of class and member declarations, so
// it is a valid name here.
inline constexpr FactId final = 207;
// The wide gaps between the groups cost the lookup nothing. The search halves the 268 rows and not
// the range of ids, so about nine steps suffice, as 2^9 is 512.
inline constexpr FactId sessionTrap = 300;
inline constexpr FactId sessionContract = 301;
inline constexpr FactId sessionRefusal = 302;
inline constexpr FactId sessionMemory = 303;
inline constexpr FactId sessionPoisoned = 304;
inline constexpr FactId sessionStale = 305;
// 400 to 458 run without a gap. A sentence added to this stretch goes after 458, since squeezing
// it in between would renumber those behind it in both the constants and the table.
inline constexpr FactId measurementPending = 400;
inline constexpr FactId measurementReady = 401;
inline constexpr FactId measurementStopped = 402;
inline constexpr FactId measurementUnsupported = 403;
inline constexpr FactId measurementTooShort = 404;
inline constexpr FactId measurementNonFinite = 405;
inline constexpr FactId measurementCapacity = 406;
inline constexpr FactId measurementNoSignal = 407;
inline constexpr FactId measurementUnavailable = 408;
inline constexpr FactId needlesSkipped = 409;
inline constexpr FactId needlesRunsTruncated = 410;
inline constexpr FactId sourceClipping = 411;
inline constexpr FactId continueMeasurement = 412;
inline constexpr FactId analyzerStatus = 413;
inline constexpr FactId sourceQuiet = 414;
inline constexpr FactId sourceGainOnly = 415;
inline constexpr FactId sourceDc = 416;
inline constexpr FactId sourceUnusedBits = 417;
inline constexpr FactId sourcePolarity = 418;
inline constexpr FactId sourceClips = 419;
// The next three ids are consecutive, so 419 + n fits for n from 1 to 3 only: 0 would give
// sourceClips and 4 would give sourceClipped, which are other sentences.
inline constexpr FactId sourceClipsAt1 = 420;
inline constexpr FactId sourceClipsAt2 = 421;
inline constexpr FactId sourceClipsAt3 = 422;
inline constexpr FactId sourceClipped = 423;
inline constexpr FactId sourceDualMono = 424;
inline constexpr FactId sourceEdgeSilence = 425;
inline constexpr FactId sourceShort = 426;
inline constexpr FactId sourceLimited = 427;
inline constexpr FactId sourceLimitedClipped = 428;
inline constexpr FactId sourceWall = 429;
inline constexpr FactId sourceLowestBand = 430;
inline constexpr FactId sourceInfraLow = 431;
inline constexpr FactId sourceSibilance = 432;
inline constexpr FactId sourceSibilanceAt = 433;
inline constexpr FactId sourceHum = 434;
inline constexpr FactId sourceHumWandered = 435;
inline constexpr FactId sourceLowestBandUnsure = 436;
inline constexpr FactId observationUnmeasured = 437;
inline constexpr FactId tempoConfidence = 438;
inline constexpr FactId sourceDcNote = 439;
inline constexpr FactId sourceTruncatedBits = 440;
inline constexpr FactId sourceShallowMix = 441;
inline constexpr FactId sourceLimitedBus = 442;
inline constexpr FactId sourceLossy = 443;
inline constexpr FactId sourceInfraLowNote = 444;
inline constexpr FactId sourceInfraLowWarning = 445;
// No fixed offset leads to the Stereo constants: this one is 7 above sourceDcNote, while
// sourceDcStereo is 31 above sourceDc. Choose them by name.
inline constexpr FactId sourceDcNoteStereo = 446;
inline constexpr FactId sourceDcStereo = 447;
inline constexpr FactId sourceNoClipping = 448;
inline constexpr FactId sourceClippingUnmeasured = 449;
inline constexpr FactId sourceRealClipping = 450;
inline constexpr FactId sourceInterSampleOvers = 451;
inline constexpr FactId sourceSampleOvers = 452;
inline constexpr FactId sourceAlreadyMastered = 453;
inline constexpr FactId sourceFormerLossy = 454;
inline constexpr FactId sourceMasterLouder = 455;
inline constexpr FactId sourceDeliveryAsIs = 456;
inline constexpr FactId sourceDeliveryPeaksOnly = 457;
inline constexpr FactId loudestLowEnergy = 458;
inline constexpr FactId hpfBelowComfort = 500;
inline constexpr FactId hpfAboveComfort = 501;
inline constexpr FactId hpfSlopeGentle = 502;
inline constexpr FactId hpfSlopeSteep = 503;
inline constexpr FactId eqOvershoot = 504;
inline constexpr FactId monoBassOutsideZones = 505;
inline constexpr FactId targetMeasured = 506;
inline constexpr FactId targetPractice = 507;
inline constexpr FactId targetNoNormalisation = 508;
inline constexpr FactId monoBassBelowZones = 509;
inline constexpr FactId deviceUnmeasured = 510;
// The masterLanding constants resume here after 11, 23 and 88 to 92, and appear again at 618, 619
// and 623.
inline constexpr FactId masterLandingBudget = 600;
inline constexpr FactId masterLandingGate = 601;
inline constexpr FactId masterLandingOverBudget = 602;
inline constexpr FactId masterDamage = 603;
inline constexpr FactId masterDamageInaudible = 604;
inline constexpr FactId masterDamageUnmeasured = 605;
inline constexpr FactId masterLraChange = 606;
inline constexpr FactId masterLraUnmeasured = 607;
inline constexpr FactId masterMaxBudget = 608;
inline constexpr FactId masterMaxGuard = 609;
inline constexpr FactId masterMaxGuardUnmet = 610;
inline constexpr FactId masterMaxCeiling = 611;
inline constexpr FactId masterMaxPasses = 612;
inline constexpr FactId masterMaxTruePeak = 613;
inline constexpr FactId masterMaxUnguarded = 614;
inline constexpr FactId masterMaxOverBudget = 615;
inline constexpr FactId masterMaxFloor = 616;
inline constexpr FactId masterMaxFloorDetail = 617;
inline constexpr FactId masterLandingWall = 618;
inline constexpr FactId masterLandingWallDetail = 619;
inline constexpr FactId masterCurveLimiter = 620;
inline constexpr FactId masterCurveLimiterCeiling = 621;
inline constexpr FactId masterCurveLimiterMissed = 622;
inline constexpr FactId masterLandingReached = 623;
// Close in name to masterCurveLimiter, 620, but a separate sentence. The constants all have the
// type FactId, so the compiler does not notice when one is used for the other.
inline constexpr FactId masterCurve4Limiter = 624;
inline constexpr FactId masterCurve4LimiterCapped = 625;
inline constexpr FactId masterCurve4Ceiling = 626;
inline constexpr FactId rule4AsIs = 627;
inline constexpr FactId rule4AsIsPeaks = 628;
inline constexpr FactId rule4AsIsPeaksGain = 629;
inline constexpr FactId rule4AsIsTooHot = 630;
inline constexpr FactId rule4Quiet = 631;
inline constexpr FactId rule4QuietHeld = 632;
inline constexpr FactId masterShortLimiter = 633;
inline constexpr FactId masterShortTruePeak = 634;
inline constexpr FactId masterShortCeiling = 635;
inline constexpr FactId masterShortDamage = 636;
inline constexpr FactId masterDamageOverLimit = 637;
inline constexpr FactId masterShortDamageLeast = 638;
inline constexpr FactId masterShortSaturation = 639;
// 640 to 649 are unused. A sentence given one of these numbers needs its row between those of 639
// and 650 and not at the end of the table.
inline constexpr FactId masterShortAsIs = 650;
inline constexpr FactId masterAboveAsIs = 651;
inline constexpr FactId masterShortPumping = 652;
inline constexpr FactId masterShortSaturationPlanned = 653;
// Apart from the other rule4 constants at 627 to 632, and not the same as rule4AsIsPeaksGain, 629.
inline constexpr FactId rule4AsIsGain = 654;
inline constexpr FactId rule4QuietGain = 655;
// The highest id, so its row comes last and a sentence appended after it takes 657 or more. FactId
// has 16 bits: a number above 65535 would wrap, 70000 becoming 4464, and land out of order.
inline constexpr FactId masterAboveAsIsPeaks = 656;

} // namespace facts

} // namespace korvane::session::text
