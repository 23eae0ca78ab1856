/*
 * Compares the reduction a steered device took with the share it was asked for and picks a reason
 * code for the result. The factor from steeringScale reaches steeringOutcome through the context,
 * which applies it to the ask and sets a first reason. refineSteering then reads that reason and
 * narrows a miss, so it has to run second. Nothing is kept between calls.
 */
#include "core/master/SteeringOutcome.h"

#include "core/math/math.h"

#include <algorithm>
#include <cmath>

namespace korvane::session::detail {

// Non-finite shares count as no ask. Shares of 0.6, 0.5 and 0.4 sum to 1.5 and give 2/3, so the
// scaled asks sum to 1.
double steeringScale(double glueShare, double saturationShare, double peakClipperShare)
{
    double sum = 0;
    for (double s : {glueShare, saturationShare, peakClipperShare})
        if (std::isfinite(s))
            sum += std::clamp(s, 0.0, 1.0);
    return sum > 1 ? 1 / sum : 1.0;
}

SteeringOutcome steeringOutcome(const SteeringContext& context, bool steered, double setting, bool check, bool capped,
                                double askedShare, double amountDb)
{
    SteeringOutcome o;
    const bool asked = std::isfinite(askedShare);
    if (asked) {
        o.askedShare = std::clamp(askedShare, 0.0, 1.0) * context.scale;
        o.hasAsked = true;
    }
    const double total = context.totalDb;
    // Without any reduction there is nothing to divide by: the share is 0 and hasTaken stays
    // false.
    if (total > 0) {
        o.takenShare = amountDb / total;
        o.hasTaken = true;
    } else {
        o.takenShare = 0;
    }
    o.amountDb = amountDb;
    o.hasAmount = true;

    if (steered) {
        o.steered = true;
        o.setting = setting;
        o.checked = check;
    }
    if (!asked) {
        o.reason = code(WaterfallStop::noWish);
        return o;
    }
    if (steered && check) {
        const double a = o.askedShare;
        constexpr WaterfallStop missed = WaterfallStop::passes;
        // The tolerance is 3 % of the total but at least 0.1 dB: 0.3 dB at a total of 10, 0.1 dB
        // at a total of 2.
        if (total > 0 && std::fabs(a * total - amountDb) > std::max(0.03 * total, 0.1)) {
            if (a > o.takenShare)
                o.reason = code(capped ? (setting >= context.largestCutDb - 0.01 ? WaterfallStop::cutAtEnd : missed)
                                       : (setting >= 0.999 ? WaterfallStop::mixAtOne : missed));
            else
                o.reason = code(capped ? (setting <= 0.01 ? WaterfallStop::cutAtZero : missed)
                                       : (setting <= 0.001 ? WaterfallStop::mixAtZero : missed));
        } else {
            o.reason = code(WaterfallStop::reached);
        }
        return o;
    }
    o.reason = code(amountDb <= 0.05 && o.askedShare <= 0.0005 ? WaterfallStop::reached : WaterfallStop::notSounding);
    return o;
}

void refineSteering(SteeringOutcome& o, SteeredDevice device, std::uint8_t settled, double driveScale, double driveDb,
                    double largestDriveDb)
{
    const auto missed = [&](WaterfallStop stuck) {
        if (settled == 1)
            o.reason = code(WaterfallStop::totalMoved);
        else if (settled == 2)
            o.reason = code(stuck);
    };
    switch (device) {
    case SteeredDevice::glue:
        if (o.reason == WaterfallStop::passes)
            missed(WaterfallStop::mixStep);
        break;
    case SteeredDevice::saturation:
        if (driveScale > 0 && std::isfinite(driveScale)) {
            // The excess of the linear gain over 1 is divided by the scale: 20 dB at scale 3 gives
            // (10 - 1) / 3 + 1 = 4, about 12 dB.
            o.knobDb = 20 * math::log10((math::exp10(driveDb / 20) - 1) / driveScale + 1);
            o.hasKnob = std::isfinite(o.knobDb);
            if (o.reason == WaterfallStop::mixAtOne) {
                if (driveDb >= largestDriveDb - 0.05)
                    o.reason = code(WaterfallStop::driveAtCeiling);
                else {
                    // Set first, so that a `settled` of 0 leaves passes and not mixAtOne.
                    o.reason = code(WaterfallStop::passes);
                    missed(WaterfallStop::mixStep);
                }
                break;
            }
        }
        if (o.reason == WaterfallStop::passes)
            missed(WaterfallStop::mixStep);
        break;
    case SteeredDevice::peakClipper:
        if (o.reason == WaterfallStop::passes)
            missed(WaterfallStop::cutStep);
        break;
    }
}

} // namespace korvane::session::detail
