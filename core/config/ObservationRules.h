/*
 * Holds the thresholds and levels for observations as plain nested structs that readObservations
 * fills in place. Numbers start at zero and levels at error, so a key that was not read leaves
 * that start value behind. The structs enforce nothing themselves: ranges and order are checked
 * during binding, and a refused value may still be stored here. The rules noted on the fields
 * therefore hold only for a binding without faults.
 */
#pragma once

#include "core/config/ValueShapes.h"

#include <cstdint>
#include <vector>

namespace korvane::session::config {

/** The bound `observations` section of the engine document: thresholds and level of every
    observation kind, each field named after its key. */
struct ObservationRules {
    // Compares member by member. Each nested struct needs an equality of its own, as without one
    // the defaulted operator here would be deleted.
    friend bool operator==(const ObservationRules&, const ObservationRules&) = default;
    // A share from 0 to 1. It is also the limit that humWandered.confidenceCeiling must stay
    // below.
    double doubtfulBelow = 0;
    struct Clipping {
        friend bool operator==(const Clipping&, const Clipping&) = default;
        // Must be above 0.
        double fullAtShareOfProgramme = 0;
    } clipping;
    struct DcOffset {
        // Two separate rising pairs: fullAt is above from, and errorFrom is above warningFrom. The
        // pairs are not compared with each other.
        friend bool operator==(const DcOffset&, const DcOffset&) = default;
        double from = 0;
        double fullAt = 0;
        double warningFrom = 0;
        double errorFrom = 0;
    } dcOffset;
    struct BitsUnused {
        friend bool operator==(const BitsUnused&, const BitsUnused&) = default;
        std::int32_t depthBits = 0;
        std::int32_t fromBitsShort = 0;
        // Greater than fromBitsShort, whereas errorFromBitsShort may also be equal to it.
        std::int32_t fullAtBitsShort = 0;
        std::int32_t errorFromBitsShort = 0;
    } bitsUnused;
    struct EdgeSilence {
        friend bool operator==(const EdgeSilence&, const EdgeSilence&) = default;
        double fromSeconds = 0;
        double fullAtSeconds = 0;
    } edgeSilence;
    struct Hum {
        friend bool operator==(const Hum&, const Hum&) = default;
        double fromProminenceDb = 0;
        double fullAtProminenceDb = 0;
        // Zero or negative, so the higher threshold is the one nearer zero: -60 here goes with,
        // say, -40 in fullAtPowerDb.
        double fromPowerDb = 0;
        double fullAtPowerDb = 0;
        double warningFromSeverity = 0;
    } hum;
    struct HumWandered {
        friend bool operator==(const HumWandered&, const HumWandered&) = default;
        double confidenceCeiling = 0;
    } humWandered;
    struct SpectralWall {
        friend bool operator==(const SpectralWall&, const SpectralWall&) = default;
        // Must be greater than 24; exactly 24 is refused.
        double fullAtDropDb = 0;
        double fromFractionBelowNyquist = 0;
        double fullAtFractionBelowNyquist = 0;
    } spectralWall;
    struct InfraLow {
        friend bool operator==(const InfraLow&, const InfraLow&) = default;
        double low = 0;
        double high = 0;
        // At least `low`, but not compared with `high`.
        double warningFrom = 0;
    } infraLow;
    struct WideBass {
        friend bool operator==(const WideBass&, const WideBass&) = default;
        double sideFractionAtLeast = 0;
        // Greater than sideFractionAtLeast, which in turn must be above 0.
        double fullAt = 0;
    } wideBass;
    struct Polarity {
        friend bool operator==(const Polarity&, const Polarity&) = default;
        double correlationBelow = 0;
        double rawSideFractionAbove = 0;
        // Strictly negative, down to -1.
        double fullAtLowCorrelation = 0;
    } polarity;
    struct AlreadyLimited {
        friend bool operator==(const AlreadyLimited&, const AlreadyLimited&) = default;
        double plrBelowDb = 0;
        // Lower than plrBelowDb, the reverse of the usual order: for example 5 against 8.
        double fullAtPlrDb = 0;
    } alreadyLimited;
    struct AlreadyMastered {
        friend bool operator==(const AlreadyMastered&, const AlreadyMastered&) = default;
        double aboveLufs = 0;
        double peakAboveDbTp = 0;
        double plrBelowDb = 0;
    } alreadyMastered;
    struct VinylTop {
        friend bool operator==(const VinylTop&, const VinylTop&) = default;
        double aboveHz = 0;
    } vinylTop;
    /** The level of each observation kind. */
    struct Kinds {
        // The names mostly match the threshold structs, but not fully. dualMono, loudestLowNote,
        // lowestLowBand, tooQuiet and tooShort have a level and no thresholds here, while vinylTop
        // and alreadyMastered have thresholds and no level. A new field also needs a row in
        // readKinds.
        friend bool operator==(const Kinds&, const Kinds&) = default;
        ObservationLevel clipping = ObservationLevel::error;
        ObservationLevel dcOffset = ObservationLevel::error;
        ObservationLevel bitsUnused = ObservationLevel::error;
        ObservationLevel dualMono = ObservationLevel::error;
        ObservationLevel edgeSilence = ObservationLevel::error;
        ObservationLevel hum = ObservationLevel::error;
        ObservationLevel humWandered = ObservationLevel::error;
        ObservationLevel spectralWall = ObservationLevel::error;
        ObservationLevel loudestLowNote = ObservationLevel::error;
        ObservationLevel sibilance = ObservationLevel::error;
        ObservationLevel lowestLowBand = ObservationLevel::error;
        ObservationLevel infraLow = ObservationLevel::error;
        ObservationLevel wideBass = ObservationLevel::error;
        ObservationLevel polarity = ObservationLevel::error;
        ObservationLevel alreadyLimited = ObservationLevel::error;
        ObservationLevel tooQuiet = ObservationLevel::error;
        ObservationLevel tooShort = ObservationLevel::error;
    } kinds;
    struct Sibilance {
        friend bool operator==(const Sibilance&, const Sibilance&) = default;
        std::int32_t minHops = 0;
        std::int32_t maxHops = 0;
        double fromShareOverDomeDb = 0;
        double fullAtShareOverDomeDb = 0;
        double sideBelowMidDb = 0;
        double nearMonoShare = 0;
        double fromPerMinute = 0;
        double fullAtPerMinute = 0;
        std::int32_t periodicToleranceHops = 0;
        // Strictly rising, so without duplicates. It may be empty.
        std::vector<std::int32_t> periodicMultiples;
        double periodicFrom = 0;
        double periodicFullAt = 0;
        double blindAtDuty = 0;
        double severityFromDb = 0;
        double severityFullAtDb = 0;
        double excessQuantile = 0;
        double shareQuantile = 0;
        double sideMidQuantile = 0;
        std::int32_t loudestMoments = 0;
    } sibilance;
};

} // namespace korvane::session::config
