/*
 * Decides which devices a target and source can use, and fills the machine layer with the rules'
 * starting values. The two answers are separate: a device can be placed switched off and still be
 * offered. Within glue the depth is stored first, because the curve, and from it the release time,
 * is worked out from that depth.
 */
#include "core/planner/DevicePlacement.h"

#include "core/planner/GlueCurve.h"
#include "core/planner/Readings.h"
#include "core/numbers/StorageOverflow.h"

namespace korvane::session::detail {

namespace {

double placedOf(const toml::Decimal& d)
{
    return placed(d.toDouble());
}

} // namespace

bool offered(const Rules& rules, std::uint16_t target, unsigned channels, Device device)
{
    switch (device) {
    case Device::hpf:
    case Device::glue:
    case Device::saturation:
    case Device::tilt:
    case Device::limiter:
    case Device::low:
    case Device::bands:
        return true;
    case Device::monoBass:
        return channels != 1;
    case Device::dither:
        // The limit itself counts: a limit of 16 offers dither for a 16-bit target and refuses it
        // for a 24-bit one.
        return rules.ditherOnUpToBits >= rules.row(target).bitDepth;
    }
    storageOverflow();
}

void placeDefaults(const Rules& rules, std::uint16_t target, unsigned channels, Devices& devices)
{
    const TargetRules row = rules.row(target);

    auto& hpf = devices.hpf.machine;
    hpf.on = rules.stageEq;
    hpf.fq = placedOf(row.hpfFloor);
    hpf.slope = row.hpfSlopeDbPerOct;

    auto& monoBass = devices.monoBass.machine;
    monoBass.on = rules.stageMonoBass && channels != 1;
    monoBass.fq = placedOf(row.monoBass);
    monoBass.width = placedOf(rules.monoBassWidthDefault);

    auto& glue = devices.glue.machine;
    glue.on = rules.stageCompressor && row.glueByTarget.has_value();
    // A target without its own depth leaves glue off but still gets the default depth, so the
    // curve below has a value to work from.
    glue.upToDb = placedOf(row.glueByTarget ? *row.glueByTarget : rules.glueUpToDbDefault);
    glue.mix = placedOf(rules.glueMixDefault);
    glue.thresholdDb = placedOf(rules.glueThresholdDb.high);
    const GlueCurve curve = glueFor(rules, glue.upToDb);
    glue.ratio = placed(curve.ratio);
    glue.kneeDb = placed(curve.kneeDb);
    glue.attackMs = placed(curve.attackMs);
    // No tempo is passed in, so the release is worked out at the rules' fallback tempo.
    glue.releaseMs = placed(glueReleaseMs(rules, curve, glueBpmWhenUnsure(rules)));

    auto& saturation = devices.saturation.machine;
    saturation.on = rules.stageClipper;
    saturation.drive = placedOf(rules.saturationDriveDefault);
    saturation.mix = placedOf(rules.saturationMixDefault);
    const std::optional<SaturationType> shape = saturationTypeNamed(rules.saturationShape);
    // An unknown shape name traps here, before the empty optional is read.
    if (!shape)
        storageOverflow();
    saturation.type = *shape;

    auto& tilt = devices.tilt.machine;
    tilt.on = false;
    tilt.db = 0.0;

    auto& limiter = devices.limiter.machine;
    limiter.needles = row.noClipper ? NeedlesMode::off : NeedlesMode::automatic;
    limiter.needlesDb = placedOf(rules.limiterNeedlesBetweenCutDb);
    limiter.releaseMs = placedOf(rules.limiterReleaseMsDefault);
    limiter.lookaheadMs = placedOf(rules.limiterLookaheadMsDefault);
    limiter.oversampling = rules.oversampleFactor;

    devices.dither.machine.on = rules.stageDither && row.bitDepth <= rules.ditherOnUpToBits;

    auto& low = devices.low.machine;
    low.on = rules.stageEq && row.lowDb.has_value();
    low.db = row.lowDb ? placedOf(*row.lowDb) : 0.0;

    auto& bands = devices.bands.machine;
    bands.body = 0.0;
    bands.mud = 0.0;
    bands.forward = 0.0;
    bands.brightness = 0.0;
    bands.air = 0.0;
    // On with five zero gains: needs() still reports the bands as off until a gain is set.
    bands.on = true;
}

} // namespace korvane::session::detail
