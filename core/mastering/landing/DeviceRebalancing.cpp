/*
 * Moves the compressor's mix, the clipper's mix and drive, and the peak clip cut after a landing
 * pass, so that each device takes its asked share of the total reduction. A Rebalance lives for
 * one call and works on references to the caller's objects; each stage fills members that later
 * stages read, so the order in run matters. Moves are written to the parameters first and reach
 * the chain in one setParams call at the end. The balance record carries the count, the settled
 * states and the saturation's last move to the next call.
 */
#include "core/mastering/landing/DeviceRebalancing.h"

#include "core/mastering/chain/TenthDbBins.h"
#include "core/math/math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane::mastering {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

/** Smallest move of a mix that is made. */
constexpr double kMixStep = 0.02;
/** Smallest rise of a drive and move of a cut that is made, dB. */
constexpr double kDriveStep = 0.1;
constexpr double kCutStep = 0.1;
/** Bisection steps of the saturation's mix and drive. */
constexpr int kBisections = 40;
/** Reductions at or below this count as nothing, dB. */
constexpr double kNothingDb = 0.05;

double db(double ratio)
{
    return 20.0 * korvane::math::log10(ratio);
}

double undb(double gainDb)
{
    return korvane::math::exp10(gainDb / 20.0);
}

/** One of the three steered devices as this rebalance sees it. */
struct Device {
    /** An asked share was given. */
    bool asked = false;
    /** The asked share after clamping and scaling. */
    double share = 0;
    /** What the device took in the pass, dB. */
    double current = 0;
    /** The most it could take, dB. */
    double capacity = 0;
    /** Held at its capacity by the budget division. */
    bool held = false;
    /** What it should take, dB. */
    double target = 0;
};

/** The clipper change probe for the current clipper at another drive and mix. */
struct ClipperProbe {
    const MasteringChain& chain;
    ClipperParams current;
    double loudShare;

    bool at(double driveDb, double mix, double& reductionDb, double& levelDb, double& peakDb) const
    {
        ClipperParams other = current;
        other.driveDb = static_cast<float>(driveDb);
        other.mix = static_cast<float>(mix);
        return MasteringChain::clipperChangeDb(chain, other, loudShare, reductionDb, levelDb, peakDb);
    }

    /** The reduction at a setting, or NaN when the probe fails. */
    double reduction(double driveDb, double mix) const
    {
        double r = 0;
        double level = 0;
        double peak = 0;
        return at(driveDb, mix, r, level, peak) ? r : std::numeric_limits<double>::quiet_NaN();
    }
};

} // namespace

// Dry and wet add as amplitudes, so the result is not mix times wetDb: 6 dB wet at mix 0.5 gives a
// blend of about 0.75, or 2.5 dB.
double blendedReductionDb(double wetDb, double mix)
{
    const double blend = 1.0 - mix + mix * undb(-wetDb);
    return blend > 0 ? -db(blend) : 0.0;
}

// Solves blendedReductionDb for the mix: 2.5 dB wanted of 6 dB gives about 0.25 / 0.5 = 0.5. A NaN
// or non-positive wish gives 0, a wish at or above fullDb gives 1.
double mixForReductionDb(double fullDb, double wantedDb)
{
    if (!(wantedDb > 0))
        return 0.0;
    if (fullDb <= wantedDb)
        return 1.0;
    const double m = (1.0 - undb(-wantedDb)) / (1.0 - undb(-fullDb));
    return std::clamp(std::isnan(m) ? 0.0 : m, 0.0, 1.0);
}

namespace {

/** One rebalance after a pass, in the order it decides: what each device took, what each could
    take, the shares asked of them, the total those shares are taken of, the moves, and the start
    peak clipper's reference. */
class Rebalance {
public:
    Rebalance(DeviceBalance& balance, MasteringChain& chain, MasteringChainParams& params,
              const session::detail::LandingSettings& settings, const RebalancePass& pass, double& correctionDb)
        : balance(balance), chain(chain), params(params), settings(settings), pass(pass), correctionDb(correctionDb),
          readings(pass.readings), probe{chain, params.clipper, settings.cutLoudShare}
    {
    }

    bool run()
    {
        // Cleared ahead of the early return, so a call with no rebalance left reports no
        // correction and open states instead of the last call's.
        correctionDb = 0;
        balance.stillMoving = false;
        balance.glueSettled = DeviceBalance::open;
        balance.saturationSettled = DeviceBalance::open;
        balance.peakSettled = DeviceBalance::open;
        if (balance.rebalances >= DeviceBalance::kMostRebalances ||
            pass.passesLeft < DeviceBalance::kPassesLeftToRebalance)
            return false;
        readPass();
        measureCapacities();
        divideShares();
        takeTotal();
        aimDevices();
        const bool adjust = !(budgetReading > kNothingDb && total == 0);
        if (adjust && !veryFar) {
            settleWithinTolerance();
            moveGlue();
            moveSaturation();
            movePeakCut();
        }
        // Runs even when the moves were withheld, since the start clipper's reference does not
        // depend on the shares.
        takeReference();
        return finish();
    }

private:
    DeviceBalance& balance;
    MasteringChain& chain;
    MasteringChainParams& params;
    const session::detail::LandingSettings& settings;
    const RebalancePass& pass;
    // Predicted change of the level from this call's moves, dB; more reduction makes it negative.
    double& correctionDb;
    const PassReadings& readings;
    const ClipperProbe probe;

    bool peakMode = false;
    bool referenceNeeded = false;
    bool compressorActive = false;
    bool clipperActive = false;
    double glueWet = 0;
    double drive = 0;
    double clipperMix = 0;
    double limiterP95 = 0;
    double budgetReading = 0;
    double gap = 0;
    bool budgetMaxMode = false;
    bool far = false;
    bool veryFar = false;
    double limiterWanted = 0;

    double highestDrive = 0;
    // Reduction the clipper would give at full mix, worked back from the pass; infinite while the
    // mix is too small to tell.
    double saturationWet = kInf;
    bool saturationProbed = false;
    bool cutSet = false;
    double cut = 0;
    double largestCut = 0;

    Device glue;
    Device saturation;
    Device peak;
    double askedSum = 0;
    double shareSum = 0;
    double total = 0;
    double tolerance = 0;

    bool changed = false;
    // Predicted change of the peak reaching the limiter, dB.
    double peakShift = 0;

    Device* devices[3] = {&glue, &saturation, &peak};

    /** What each device took in the pass, and how far the pass landed from the target. */
    void readPass()
    {
        const MasteringChainConfig& topology = chain.topology;
        // A delay-only start peak clipper is held off: the limiter's peak clip is the peak side then.
        peakMode = topology.startPeakClip && !params.startPeakClipDelayOnly;
        // A non-finite peak parameter stands for a reference not yet taken; takeReference fills it
        // in.
        referenceNeeded = peakMode && !std::isfinite(params.startPeakClipPeakDb);
        compressorActive = topology.compressor && !params.bypassCompressor;
        clipperActive = topology.clipper && !params.bypassClipper;

        glueWet = readings.compressorReduction.valid ? readings.compressorReduction.p95 : 0.0;
        glue.current = compressorActive ? blendedReductionDb(glueWet, params.compressorMix) : 0.0;
        drive = params.clipper.driveDb;
        clipperMix = params.clipper.mix;
        saturation.current = 0;
        if (clipperActive) {
            const double r = probe.reduction(drive, clipperMix);
            if (std::isfinite(r))
                saturation.current = std::max(0.0, r);
        }
        limiterP95 = readings.limiterP95Db;
        const double peakSide = peakMode ? tenthDbBinsP95(chain.peakClipper.overshootHistogram) : limiterP95;
        peak.current = std::max(peakSide, 0.0);

        budgetReading =
            std::isfinite(pass.record.limiterP95Db) && pass.record.limiterP95Db > 0 ? pass.record.limiterP95Db : 0.0;
        const double target = settings.targetLufs;
        const bool landedFinite = std::isfinite(pass.landedLufs);
        // Target -14 and a landing at -16 give a gap of 2. A landing of minus infinity gives gap
        // 0, yet its infinite distance counts as very far outside the budget mode.
        gap = landedFinite ? std::clamp(target - pass.landedLufs, -6.0, 6.0) : 0.0;
        const double distance = std::fabs(target - pass.landedLufs);
        budgetMaxMode = settings.maxMode && std::isfinite(settings.limiterBudgetDb);
        far = !budgetMaxMode && distance > 1;
        veryFar = !budgetMaxMode && distance > 6;
        limiterWanted = budgetMaxMode             ? settings.limiterBudgetDb
                        : budgetReading > kNothingDb ? std::max(0.0, budgetReading + gap)
                                                     : budgetReading;
    }

    /** The most each device could take. */
    void measureCapacities()
    {
        // One rebalance raises the drive by 6 dB at most, and a steering limit below the present
        // drive does not lower it: drive 4 with limit 12 gives 10, with limit 3 it gives 4.
        highestDrive = std::max(drive, std::fmin(drive + 6.0, settings.steerDriveDb));
        if (clipperMix > 0.01) {
            // Undoes the blend: 2.5 dB taken at mix 0.5 gives t = (0.75 - 0.5) / 0.5 = 0.5, so
            // about 6 dB wet. At t of 0 or less no wet level explains the reading, and 40 dB is
            // assumed.
            const double t = (undb(-saturation.current) - (1.0 - clipperMix)) / clipperMix;
            saturationWet = t > 0 ? std::max(0.0, -db(std::min(t, 1.0))) : 40.0;
        }
        saturation.capacity = 0;
        if (clipperActive) {
            const double r = probe.reduction(highestDrive, 1.0);
            saturationProbed = std::isfinite(r);
            saturation.capacity = saturationProbed ? r : saturationWet;
        }
        cutSet = peakMode ? std::isfinite(params.startPeakClipCutDb)
                          : params.limiter.peakClip && std::isfinite(params.peakClipCutDb);
        cut = peakMode ? params.startPeakClipCutDb : params.peakClipCutDb;
        largestCut = settings.needlesMaxDb;
        // Counts one dB more reduction for each dB the cut can still grow: 1.5 dB taken at cut 2
        // with a largest cut of 5 gives 4.5.
        peak.capacity = cutSet ? std::max(0.0, peak.current + largestCut - cut) : 0.0;
        glue.capacity = glueWet;
    }

    /** The asked shares, clamped and scaled to sum to at most one. */
    void divideShares()
    {
        // Same order as devices. A non-finite entry means not asked, while 0 is an asked share
        // that steers the device to nothing.
        const double asked[3] = {settings.machineGlueDb, settings.machineSaturationDb, settings.machineNeedlesDb};
        for (int i = 0; i < 3; ++i)
            if (std::isfinite(asked[i])) {
                devices[i]->asked = true;
                devices[i]->share = std::clamp(asked[i], 0.0, 1.0);
                askedSum += devices[i]->share;
            }
        // Shares 0.6, 0.5 and 0.4 add up to 1.5 and become 0.4, 0.33 and 0.27. A sum below 1 stays
        // as it is.
        const double scale = askedSum > 1 ? askedSum : 1.0;
        for (Device* d : devices)
            if (d->asked) {
                d->share /= scale;
                shareSum += d->share;
            }
    }

    /** The total reduction the shares are taken of. */
    void takeTotal()
    {
        // Outside peak mode this reading already is the peak device's current, so it is not added
        // a second time.
        double fixedPart = peakMode ? std::max(0.0, limiterP95) : 0.0;
        for (const Device* d : devices)
            if (!d->asked)
                fixedPart += d->current;
        if (budgetMaxMode) {
            double fixed = fixedPart + limiterWanted;
            double open = shareSum;
            // The total contains the shares taken of it: total = fixed + open * total. With fixed
            // 3 and shares 0.4 and 0.2 it is 3 / 0.4 = 7.5. The floor of 0.05 keeps shares near 1
            // from driving it to infinity.
            total = fixed / std::max(1.0 - open, 0.05);
            // A device that cannot take its part is held at its capacity, which joins the fixed
            // part while its share leaves open. If the 0.4 share above can take only 1 dB, the
            // total becomes (3 + 1) / (1 - 0.2) = 5. Shares that nearly fill the total are scaled
            // down in aimDevices instead.
            if (askedSum < 0.95)
                for (int round = 0; round < 3; ++round) {
                    bool moved = false;
                    for (Device* d : devices)
                        if (d->asked && !d->held && d->share * total > d->capacity) {
                            d->held = true;
                            fixed += d->capacity;
                            open -= d->share;
                            moved = true;
                        }
                    if (!moved)
                        break;
                    total = fixed / std::max(1.0 - open, 0.05);
                }
        } else {
            // With the limiter idle, headroom left under the ceiling lowers the total: true peak
            // -4, gap 1 and ceiling -1 give -2. An excess over the ceiling is capped at the small
            // reading.
            const double limiterTerm =
                budgetReading <= kNothingDb
                    ? std::fmin(pass.record.truePeakDb + gap - settings.ceilingDbTp, budgetReading)
                    : budgetReading + gap;
            double sum = fixedPart + limiterTerm;
            for (const Device* d : devices)
                if (d->asked)
                    sum += d->current;
            total = std::max(0.0, sum);
        }
        if (!(total > kNothingDb))
            total = 0;
    }

    /** What each device should take: its share of the total, all scaled down alike when the
        shares fill the total and one device cannot take its part. */
    void aimDevices()
    {
        tolerance = std::max(0.1, 0.03 * total);
        double common = 1.0;
        if (askedSum >= 0.95) {
            // A saturation that falls short scales every target down, so here its capacity is
            // taken at the full steering drive and not at what one 6 dB rise reaches.
            if (saturationProbed && settings.steerDriveDb > highestDrive + kNothingDb) {
                const double r = probe.reduction(settings.steerDriveDb, 1.0);
                if (std::isfinite(r))
                    saturation.capacity = r;
            }
            // The device furthest short sets the scale. Total 10 with shares 0.5, 0.3 and 0.2 and
            // a capacity of 4 for the first gives 4 / 5 = 0.8, so the targets are 4, 2.4 and 1.6.
            // Devices with next to no capacity are left out, or they would pull the others towards
            // zero.
            for (const Device* d : devices) {
                const double want = d->share * total;
                if (d->asked && d->capacity > kNothingDb && d->capacity < want)
                    common = std::min(common, d->capacity / want);
            }
        }
        for (Device* d : devices)
            d->target = d->held ? d->capacity : d->share * total * common;
    }

    // A landing that is far off settles no device here, however close its reading. The peak side
    // also needs a cut and a reference, and a pass that was not a reference pass.
    void settleWithinTolerance()
    {
        if (glue.asked && std::fabs(glue.target - glue.current) <= tolerance && !far)
            balance.glueSettled = DeviceBalance::withinTolerance;
        if (saturation.asked && std::fabs(saturation.target - saturation.current) <= tolerance && !far)
            balance.saturationSettled = DeviceBalance::withinTolerance;
        if (peak.asked && cutSet && !referenceNeeded && !pass.referencePass &&
            std::fabs(peak.target - peak.current) <= tolerance && !far)
            balance.peakSettled = DeviceBalance::withinTolerance;
    }

    /** The glue moves by the compressor's mix. */
    void moveGlue()
    {
        if (!(glue.asked && compressorActive && std::fabs(glue.target - glue.current) > tolerance))
            return;
        const double mix = mixForReductionDb(glueWet, glue.target);
        if (std::fabs(mix - params.compressorMix) > kMixStep) {
            params.compressorMix = mix;
            // More reduction is taken to lower level and peaks by the same amount, hence the minus
            // signs: going from 2.5 to 4 dB moves both by -1.5.
            const double moved = blendedReductionDb(glueWet, mix) - glue.current;
            correctionDb -= moved;
            peakShift -= moved;
            changed = true;
        } else {
            balance.glueSettled = DeviceBalance::cannotMove;
        }
    }

    /** The saturation moves by the clipper's mix and drive: probed where the clipper can be
        probed, else estimated from its wet reduction. */
    void moveSaturation()
    {
        if (!(saturation.asked && std::fabs(saturation.target - saturation.current) > tolerance))
            return;
        double corrected = saturation.target;
        if (balance.secantValid && std::fabs(balance.secantAfterDb - balance.secantBeforeDb) > kNothingDb) {
            // Compares what the last move did with what was predicted. From 1 dB, predicted 3 and
            // now at 2, the ratio is 0.5; a target of 3 then becomes (3 - 2) / 0.5 + 2 = 4. The
            // limits keep the direction and stretch the step fourfold at most.
            const double ratio = std::clamp((saturation.current - balance.secantBeforeDb) /
                                                (balance.secantAfterDb - balance.secantBeforeDb),
                                            0.25, 4.0);
            corrected = (saturation.target - saturation.current) / ratio + saturation.current;
        }
        // Each prediction serves once; a new one is stored only after a move whose probe succeeds.
        balance.secantValid = false;
        const double full = clipperActive ? probe.reduction(drive, 1.0) : std::numeric_limits<double>::quiet_NaN();
        if (std::isfinite(full))
            moveProbedSaturation(full, corrected);
        else if (clipperActive)
            moveEstimatedSaturation();
    }

    void moveProbedSaturation(double full, double corrected)
    {
        const double aim = std::max(0.0, corrected);
        double newMix = clipperMix;
        double newDrive = drive;
        if (full > aim) {
            // Already enough at full mix: only the mix comes down.
            double lo = 0;
            double hi = 1;
            // Relies on the reduction rising with the mix. Forty halvings narrow the range 0 to 1
            // to about 1e-12, and a failed probe counts as too little reduction.
            for (int i = 0; i < kBisections; ++i) {
                const double mid = 0.5 * (lo + hi);
                const double r = probe.reduction(drive, mid);
                (std::isfinite(r) && r > aim ? hi : lo) = mid;
            }
            newMix = 0.5 * (lo + hi);
        } else if (full < corrected - tolerance && highestDrive > drive + kNothingDb) {
            // Full mix at the present drive is not enough, so the mix goes to 1 and the drive
            // rises only as far as aim needs. If even highestDrive falls short or cannot be
            // probed, it is used as it is.
            newMix = 1.0;
            const double top = probe.reduction(highestDrive, 1.0);
            if (!(std::isfinite(top) && top >= aim)) {
                newDrive = highestDrive;
            } else {
                double lo = drive;
                double hi = highestDrive;
                for (int i = 0; i < kBisections; ++i) {
                    const double mid = 0.5 * (lo + hi);
                    const double r = probe.reduction(mid, 1.0);
                    (std::isfinite(r) && r >= aim ? hi : lo) = mid;
                }
                newDrive = 0.5 * (lo + hi);
            }
        }
        const bool mixCounts = std::fabs(newMix - clipperMix) > kMixStep;
        const bool driveCounts = newDrive > drive + kDriveStep;
        if (!mixCounts && !driveCounts) {
            balance.saturationSettled = DeviceBalance::cannotMove;
            return;
        }
        if (mixCounts)
            params.clipper.mix = static_cast<float>(newMix);
        if (driveCounts)
            params.clipper.driveDb = static_cast<float>(newDrive);
        // Probed again at the stored settings, since a move too small to count was dropped and
        // floats round. A failed probe keeps the move but leaves no correction and no prediction.
        double reduction = 0;
        double level = 0;
        double peakChange = 0;
        if (probe.at(params.clipper.driveDb, params.clipper.mix, reduction, level, peakChange)) {
            correctionDb += level;
            peakShift += peakChange;
            balance.secantValid = true;
            balance.secantBeforeDb = saturation.current;
            balance.secantAfterDb = reduction;
        }
        changed = true;
    }

    // Nothing here predicts a level, so correctionDb and peakShift stay as they were.
    void moveEstimatedSaturation()
    {
        bool moved = false;
        const double mix = mixForReductionDb(saturationWet, saturation.target);
        if (std::fabs(mix - clipperMix) > kMixStep) {
            params.clipper.mix = static_cast<float>(mix);
            moved = true;
        }
        if (mix >= 0.999 && saturation.target > saturationWet + tolerance &&
            settings.steerDriveDb > drive + kNothingDb) {
            // Reduction is taken as proportional to drive: drive 4 giving 2 dB with 3 wanted
            // becomes 6. Near zero the ratio means nothing, so the missing dB are added to the
            // drive.
            const double raised = drive <= kNothingDb || saturationWet <= kNothingDb
                                      ? drive + saturation.target - saturationWet
                                      : saturation.target * drive / saturationWet;
            const double newDrive = std::min(settings.steerDriveDb, raised);
            if (newDrive > drive + kDriveStep) {
                params.clipper.driveDb = static_cast<float>(newDrive);
                moved = true;
            }
        }
        if (moved)
            changed = true;
        else
            balance.saturationSettled = DeviceBalance::cannotMove;
    }

    /** The peak side moves by its cut. */
    void movePeakCut()
    {
        if (!(peak.asked && !pass.referencePass && cutSet))
            return;
        const double diff = peak.target - peak.current;
        if (!(std::fabs(diff) > tolerance))
            return;
        // Scales the cut in proportion: cut 2 giving 1 dB with 1.5 wanted becomes 3. With either
        // near zero the difference is added instead.
        const double moved =
            cut > kNothingDb && peak.current > kNothingDb ? peak.target / peak.current * cut : cut + diff;
        const double newCut = std::clamp(moved, 0.0, largestCut);
        if (std::fabs(newCut - cut) > kCutStep) {
            (peakMode ? params.startPeakClipCutDb : params.peakClipCutDb) = newCut;
            if (peakMode)
                balance.remeasureReference = true;
            changed = true;
        } else {
            balance.peakSettled = DeviceBalance::cannotMove;
        }
    }

    /** The start peak clipper's reference, taken once from the peak it saw. */
    void takeReference()
    {
        if (!(referenceNeeded && chain.peakClipper.largestPeak > 0))
            return;
        const double level = db(std::max(static_cast<double>(chain.peakClipper.largestPeak), 1e-12));
        if (level > -180) {
            params.startPeakClipPeakDb = level;
            balance.remeasureReference = true;
            // Drops even the prediction that moveSaturation has just stored, so this has to run
            // after the moves.
            balance.secantValid = false;
            changed = true;
        }
    }

    /** Hands a change to the chain and counts it. */
    bool finish()
    {
        if (!changed) {
            balance.stillMoving = far;
            return false;
        }
        const double inputPeak = readings.limiterInputPeakDb;
        // Refreshes a reference that exists and does not create one. The gain before the limiter
        // is taken off and the predicted shift added: input peak 2, gain 5 and shift -1 give -4.
        if (params.limiter.peakClip && std::isfinite(params.peakClipPeakDb) && std::isfinite(inputPeak) &&
            inputPeak > -180)
            params.peakClipPeakDb = inputPeak - params.preLimiterGainDb + peakShift;
        MasteringChain::setParams(chain, params);
        ++balance.rebalances;
        return true;
    }
};

} // namespace

// Returns true when the parameters changed and reached the chain. correctionDb can still be 0
// then, as a moved peak cut predicts no level change.
bool rebalanceDevices(DeviceBalance& balance, MasteringChain& chain, MasteringChainParams& params,
                      const session::detail::LandingSettings& settings, const RebalancePass& pass,
                      double& correctionDb)
{
    return Rebalance(balance, chain, params, settings, pass, correctionDb).run();
}

} // namespace korvane::mastering
