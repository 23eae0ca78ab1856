/*
 * Gives each catalogue word a fixed number and declares the table that leads from the number to
 * its catalogue entry. A Fact carries the number; termRow finds the row, whose group is checked
 * against what the message allows and whose key leads to the translated text. The constants,
 * kTermCount and kTerms have to agree: a new word needs a constant, a row in id order and a count
 * one higher. If the count is raised without the row, the array ends in a row with id 0, which
 * breaks the order the search relies on.
 */
#pragma once

#include "core/text/Fact.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace korvane::session::text {

namespace detail {

/** One word of the catalogue: its number, its group and key (the catalogue entry
    terms.GROUP.KEY), and the band whose band-text `name` it takes instead (empty for most). */
struct TermRow
{
    // What termRow searches by. The default 0 lies below the first word number, so it names no
    // word.
    Term id = 0;
    // Compared with the group an argument's ArgSpec asks for; a word of another group makes the
    // whole Fact invalid.
    std::string_view group;
    // Also picks the variant in messages that select on a term, so renaming a key affects those
    // entries as well as the word's own.
    std::string_view key;
    // When set, writeTerm reads the name from the band texts and does not look at terms.GROUP.KEY.
    std::string_view bandKey;
};

/** Number of words. */
inline constexpr std::size_t kTermCount = 165;

/** Every word, sorted by id (ids 1 to 166; 12 is unused). */
extern const std::array<TermRow, kTermCount> kTerms;

/** The row of a word, by binary search; null when no row has the id. */
const TermRow* termRow(Term id);

} // namespace detail

/** The word numbers, named group then key. */
namespace terms {

inline constexpr Term platformWeb = 1;
inline constexpr Term platformDesktop = 2;
inline constexpr Term fieldTargetLufs = 3;
inline constexpr Term fieldTargetTp = 4;
inline constexpr Term fieldHpfFq = 5;
inline constexpr Term fieldHpfSlope = 6;
inline constexpr Term fieldMonoBassFq = 7;
inline constexpr Term fieldMonoBassWidth = 8;
inline constexpr Term fieldGlueUpToDb = 9;
inline constexpr Term fieldSaturationDrive = 10;
inline constexpr Term fieldSaturationMix = 11;
// With no row for 12, an id from here on is two ahead of its position in the table: 13 is at index
// 11 and 166 at index 164. Rows have to be searched for, not indexed by id.
inline constexpr Term fieldTiltDb = 13;
inline constexpr Term fieldLimiterNeedles = 14;
inline constexpr Term fieldLimiterNeedlesDb = 15;
inline constexpr Term fieldLowDb = 16;
inline constexpr Term fieldAudio = 17;
inline constexpr Term analyzerLowEnd = 18;
inline constexpr Term analyzerLowEnd150 = 19;
inline constexpr Term analyzerInfraLow = 20;
inline constexpr Term analyzerForensics = 21;
inline constexpr Term analyzerStereo = 22;
inline constexpr Term analyzerCrest = 23;
inline constexpr Term analyzerHum = 24;
inline constexpr Term analyzerBursts = 25;
// These sit between the analyzer words 18 to 25 and 33 to 35, so no single id range covers the
// analyzers.
inline constexpr Term measurementStatusReady = 26;
inline constexpr Term measurementStatusUnsupported = 27;
inline constexpr Term measurementStatusShort = 28;
inline constexpr Term measurementStatusNonFinite = 29;
inline constexpr Term measurementStatusCapacity = 30;
inline constexpr Term measurementStatusNoSignal = 31;
inline constexpr Term measurementStatusMemory = 32;
inline constexpr Term analyzerWaveform = 33;
inline constexpr Term analyzerTempo = 34;
inline constexpr Term analyzerNeedles = 35;
inline constexpr Term deviceHpf = 36;
inline constexpr Term deviceMonoBass = 37;
inline constexpr Term deviceGlue = 38;
inline constexpr Term deviceSaturation = 39;
inline constexpr Term deviceTilt = 40;
inline constexpr Term deviceLimiter = 41;
inline constexpr Term deviceDither = 42;
inline constexpr Term deviceLow = 43;
inline constexpr Term needlesWhyShell = 44;
inline constexpr Term needlesWhyTarget = 45;
inline constexpr Term needlesWhyQuiet = 46;
inline constexpr Term needlesWhyNoReadings = 47;
inline constexpr Term needlesWhyLittleNeed = 48;
inline constexpr Term needlesWhyUnmeasured = 49;
inline constexpr Term needlesWhyNoExcursions = 50;
inline constexpr Term needlesWhyClipped = 51;
inline constexpr Term needlesWhyLowPlr = 52;
inline constexpr Term needlesWhyBass = 53;
inline constexpr Term needlesWhyLong = 54;
// A field word; the saturationType words are separate ones, at 56 to 60, 152 and 153.
inline constexpr Term fieldSaturationType = 55;
inline constexpr Term saturationTypeTanh = 56;
inline constexpr Term saturationTypeTube = 57;
inline constexpr Term saturationTypeTransistor = 58;
inline constexpr Term saturationTypeTransformer = 59;
inline constexpr Term saturationTypeTape = 60;
inline constexpr Term observationClipping = 61;
inline constexpr Term observationDcOffset = 62;
inline constexpr Term observationBitsUnused = 63;
inline constexpr Term observationDualMono = 64;
inline constexpr Term observationEdgeSilence = 65;
inline constexpr Term observationTooQuiet = 66;
inline constexpr Term observationTooShort = 67;
inline constexpr Term observationAlreadyLimited = 68;
inline constexpr Term observationSpectralWall = 69;
inline constexpr Term observationLoudestLowNote = 70;
inline constexpr Term observationLowestLowBand = 71;
inline constexpr Term observationInfraLow = 72;
inline constexpr Term observationWideBass = 73;
inline constexpr Term observationPolarity = 74;
inline constexpr Term observationSibilance = 75;
inline constexpr Term observationHum = 76;
inline constexpr Term observationHumWandered = 77;
inline constexpr Term handledByNothing = 78;
// Not interchangeable with the device words of the same ending: this is 79 and deviceHpf is 36,
// just as handledByMonoBass is 80 and deviceMonoBass 37.
inline constexpr Term handledByHpf = 79;
inline constexpr Term handledByMonoBass = 80;
inline constexpr Term handledByPerson = 81;
// Reasons cannot be computed from the similarly named measurementStatus words. Adding 57 happens
// to work for 27 to 31, which give 84 to 88, but 32 (memory) would give 89, not implemented, while
// the memory reason is 91. More reasons follow at 144, 145 and 150.
inline constexpr Term measurementReasonPending = 82;
inline constexpr Term measurementReasonCancelled = 83;
inline constexpr Term measurementReasonUnsupported = 84;
inline constexpr Term measurementReasonTooShort = 85;
inline constexpr Term measurementReasonNonFinite = 86;
inline constexpr Term measurementReasonCapacity = 87;
inline constexpr Term measurementReasonNoSignal = 88;
inline constexpr Term measurementReasonNotImplemented = 89;
inline constexpr Term measurementReasonNeedNotAbove3 = 90;
inline constexpr Term measurementReasonMemory = 91;
inline constexpr Term readingIntegrated = 92;
inline constexpr Term readingTruePeak = 93;
inline constexpr Term readingLra = 94;
inline constexpr Term readingPlr = 95;
inline constexpr Term readingDcOffset = 96;
inline constexpr Term readingDcOffsetLeft = 97;
inline constexpr Term readingDcOffsetRight = 98;
inline constexpr Term readingLowestBand = 99;
inline constexpr Term readingPcmBits = 100;
inline constexpr Term readingCorrelation = 101;
inline constexpr Term readingBurstsMid = 102;
inline constexpr Term readingBurstsSide = 103;
inline constexpr Term readingHum = 104;
inline constexpr Term readingTempo = 105;
// A reading word; the tempoConfidence words are 123 to 126.
inline constexpr Term readingTempoConfidence = 106;
inline constexpr Term readingClipRuns = 107;
inline constexpr Term readingLongestRun = 108;
inline constexpr Term readingClippedSamples = 109;
inline constexpr Term readingSamplePeak = 110;
inline constexpr Term readingLowSide = 111;
inline constexpr Term readingStereoWindows = 112;
inline constexpr Term readingCrestBlocksLow = 113;
inline constexpr Term readingCrestBlocksLowMid = 114;
inline constexpr Term readingCrestBlocksHighMid = 115;
inline constexpr Term readingCrestBlocksHigh = 116;
inline constexpr Term readingCrestBlocksFull = 117;
inline constexpr Term readingTarget = 118;
inline constexpr Term readingCeiling = 119;
inline constexpr Term readingGain = 120;
inline constexpr Term readingPasses = 121;
inline constexpr Term readingCheckPasses = 122;
inline constexpr Term tempoConfidenceUndetermined = 123;
inline constexpr Term tempoConfidenceLow = 124;
inline constexpr Term tempoConfidenceMedium = 125;
inline constexpr Term tempoConfidenceHigh = 126;
inline constexpr Term landingLimitUnnamed = 127;
// Shares its ending with readingTruePeak, 93, but is a word of its own, as are the Plr, Lra and
// Gain limits beside readings 95, 94 and 120.
inline constexpr Term landingLimitTruePeak = 128;
inline constexpr Term landingLimitLimiter = 129;
inline constexpr Term landingLimitPlr = 130;
inline constexpr Term landingLimitLra = 131;
inline constexpr Term landingLimitGain = 132;
// Stands apart from the other device words, 36 to 43.
inline constexpr Term deviceBands = 133;
inline constexpr Term fieldBandsBody = 134;
inline constexpr Term fieldBandsMud = 135;
inline constexpr Term fieldBandsForward = 136;
inline constexpr Term fieldBandsBrightness = 137;
inline constexpr Term fieldBandsAir = 138;
inline constexpr Term damageGradeImperceptible = 139;
inline constexpr Term damageGradePerceptible = 140;
inline constexpr Term damageGradeSlightlyAnnoying = 141;
inline constexpr Term damageGradeAnnoying = 142;
inline constexpr Term damageGradeVeryAnnoying = 143;
inline constexpr Term measurementReasonSuperseded = 144;
inline constexpr Term measurementReasonNoJobId = 145;
// The loudnessMode words 146 to 148 continue at 162 and 163, with field and other words in
// between, so membership has to be tested through the row's group and not by an id range.
inline constexpr Term loudnessModeManual = 146;
inline constexpr Term loudnessModeMaxClean = 147;
inline constexpr Term loudnessModeMaxDense = 148;
inline constexpr Term fieldTargetLoudnessMode = 149;
inline constexpr Term measurementReasonMasterForgotten = 150;
inline constexpr Term fieldGlueMix = 151;
inline constexpr Term saturationTypeAsym = 152;
inline constexpr Term saturationTypeCubic = 153;
// The fieldGlue words are scattered over 9, 151, 154 to 158 and 164.
inline constexpr Term fieldGlueThresholdDb = 154;
inline constexpr Term fieldGlueRatio = 155;
inline constexpr Term fieldGlueKneeDb = 156;
inline constexpr Term fieldGlueAttackMs = 157;
inline constexpr Term fieldGlueReleaseMs = 158;
inline constexpr Term fieldLimiterReleaseMs = 159;
inline constexpr Term fieldLimiterLookaheadMs = 160;
inline constexpr Term fieldLimiterOversampling = 161;
inline constexpr Term loudnessModeMaxExtreme = 162;
inline constexpr Term loudnessModeMaxNuke = 163;
inline constexpr Term fieldGlueShare = 164;
inline constexpr Term fieldSaturationShare = 165;
// The highest id. A new word numbered above it goes at the end of the table and leaves the
// existing rows where they are.
inline constexpr Term fieldLimiterCutShare = 166;

} // namespace terms

} // namespace korvane::session::text
