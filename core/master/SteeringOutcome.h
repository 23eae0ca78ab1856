#pragma once

#include "core/session/records/master/MasterWaterfall.h"

#include <cstdint>
#include <limits>

namespace korvane::session::detail {

/** How one steered device (glue, saturation or peak clipper) met the share of the reduction it
    was asked to take. */
struct SteeringOutcome {
    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

    double askedShare = kNaN;
    bool hasAsked = false;
    double takenShare = kNaN;
    bool hasTaken = false;
    double amountDb = 0;
    bool hasAmount = true;
    /** The device's steered setting (a mix 0..1, or a cut in dB). */
    double setting = kNaN;
    bool checked = false;
    bool steered = false;
    /** A WaterfallStop: reached when met, mixAtOne..cutAtZero at an end of the setting,
        notSounding when not steered but it took, passes when missed, noWish when nothing was
        asked; `refineSteering` then gives driveAtCeiling, mixStep, totalMoved or cutStep. The
        waterfall's stop byte holds it as it is. */
    std::uint8_t reason = 0;
    /** The saturation's knob in dB, when its drive scale is known. */
    double knobDb = kNaN;
    bool hasKnob = false;
};

/** What the outcomes of one master are judged against. */
struct SteeringContext {
    /** Scales the asked shares so that they never sum above 1 (see `steeringScale`). */
    double scale = 1;
    /** The reduction all devices took together, dB. */
    double totalDb = 0;
    /** The peak clipper's largest cut, dB. */
    double largestCutDb = 6;
};

enum class SteeredDevice : std::uint8_t { glue = 0, saturation = 1, peakClipper = 2 };

/** 1 / the sum of the finite asked shares (each held to 0..1) when that sum exceeds 1, else 1. */
double steeringScale(double glueShare, double saturationShare, double peakClipperShare);

/** The outcome of one device: it was `steered` to `setting` (checked against its ask when
    `check`), `capped` says the setting is a cut with a largest value, and it took `amountDb` of
    the total reduction where it was asked for `askedShare` of it. */
SteeringOutcome steeringOutcome(const SteeringContext& context, bool steered, double setting, bool check, bool capped,
                                double askedShare, double amountDb);

/** Refines a missed outcome by what the rebalancing left for the device (`settled` 1: it had
    settled within tolerance, 2: it could not move). For the saturation, a positive finite
    `driveScale` reports the knob of the steered `driveDb` and tells a drive already at the
    largest steering drive (`largestDriveDb`) from another miss. */
void refineSteering(SteeringOutcome& outcome, SteeredDevice device, std::uint8_t settled, double driveScale = 0,
                    double driveDb = 0, double largestDriveDb = 0);

} // namespace korvane::session::detail
