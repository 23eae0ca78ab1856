/*
 * Keeps the chosen pass's audio while the solver runs, then measures the delivered render again
 * and accepts it only when the fresh readings equal the winner's exactly. The owner calls
 * stepVerify repeatedly: it goes from verifyStart through feed, peaks and loudness to the
 * comparison, and keeps its place in `state` between calls. With runner units on, the feed is
 * split by channel: one call opens the round, runVerifyUnit advances the channels, and the next
 * call closes it. If peaks between the oversampled values pass the ceiling, a last gain is set and
 * the states run once more. A progress hook that returns false ends the run as cancelled.
 */
#include "core/mastering/landing/LoudnessSolver.h"

#include "core/mastering/landing/DeviceRebalancing.h"
#include "core/mastering/landing/LastGain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace korvane::mastering {

namespace {

// Caps the limit given to the meter's integration in one step, so a larger budget does not make
// that step longer.
constexpr std::int32_t kIntegrationBlocks = 256;
/** Frames the loudness meter takes at a time when it measures after the channels' units. */
constexpr std::int64_t kLoudnessChunk = 65536;

} // namespace

bool LoudnessSolver::progressStopped() const { return progress.stopped; }

// Returns false when the hook asks to stop, and leaves that answer in progress.stopped for the
// later stages. Without a hook the solver goes on.
bool LoudnessSolver::reportPassEnd(const SolvePassRecord& record)
{
    if (progress.hook == nullptr)
        return true;
    progress.phase.fraction = 1.0;
    progress.phase.record = &record;
    const bool go = progress.hook(progress.user, progress.phase);
    // The record belongs to the caller and is lent to the hook for this call only; clearing the
    // pointer keeps later hook calls from seeing a stale one.
    progress.phase.record = nullptr;
    progress.stopped = !go;
    return go;
}

// Needs at least one recorded pass, since it reads the record at passCount - 1.
void LoudnessSolver::keepCandidate()
{
    const SolvePassRecord& record = records[static_cast<std::size_t>(passCount - 1)];
    report.winnerReadings = passReadings;
    report.winnerGainDb = record.gainDb;
    report.winnerCeilingDb = record.ceilingAimDb;
    // The winner's fields must be in `report` before the swap, which makes it the solution and
    // leaves the former solution in `report`.
    std::swap(report, solution);
}

bool LoudnessSolver::keepBufferHolds() const
{
    // Sizes are in samples: the buffer stores the channels one after the other, outputFrames each,
    // so 2 channels of 48000 frames need 96000.
    return spare && spareSize >= static_cast<std::size_t>(channels) * static_cast<std::size_t>(outputFrames);
}

void LoudnessSolver::afterKeep()
{
    // Cleared first, so that a cache mark from an earlier kept pass cannot outlive the pass it
    // stood for.
    keptInCache_ = false;
    if (!keepBufferHolds())
        return;
    // A pass whose front the cache holds is replayed when its audio is wanted back, instead of
    // being copied now: the keep buffer is then never written.
    if (passCached_ && cache.matches(*chain, passParams_)) {
        keptInCache_ = true;
        keptParams_ = passParams_;
        return;
    }
    const auto frames = static_cast<std::size_t>(outputFrames);
    for (std::int32_t c = 0; c < channels; ++c)
        std::memcpy(spare.get() + static_cast<std::size_t>(c) * frames, output[c], frames * sizeof(float));
}

// Brings back what afterKeep kept. When the kept pass is not in the cache, the keep buffer must be
// the one that afterKeep filled.
void LoudnessSolver::restoreKept()
{
    if (keptInCache_) {
        // Only notes the wish: stepVerify does the replay in verifyStart, spread over as many
        // calls as the budget requires.
        restorePending_ = true;
        return;
    }
    const auto frames = static_cast<std::size_t>(outputFrames);
    for (std::int32_t c = 0; c < channels; ++c)
        std::memcpy(output[c], spare.get() + static_cast<std::size_t>(c) * frames, frames * sizeof(float));
}

bool LoudnessSolver::beginDelivery()
{
    progress.phase = ProgressPhase{3, passCount, static_cast<std::int32_t>(settings.passes), 0, nullptr};
    progress.total = std::int64_t{outputFrames} + 2;
    progress.done = progress.reported = 0;
    // A two-hundredth of the output, but at least 1: 48000 frames give 240, while 100 frames would
    // give 0 without the floor.
    progress.step = std::max<std::int64_t>(outputFrames / 200, 1);
    // A stop requested earlier stands: the hook is not asked again, so it cannot revoke it.
    if (progress.stopped)
        return false;
    if (progress.hook == nullptr)
        return true;
    progress.stopped = !progress.hook(progress.user, progress.phase);
    return !progress.stopped;
}

// Copies the search's outcome into the solution. The status and wall set here are read later by
// asIsCodes, so this has to come before the final comparison.
void LoudnessSolver::concluded()
{
    solution.status = outcome.status;
    solution.constraint = outcome.constraint;
    solution.constraintDetail = outcome.constraintDetail;
    solution.ceilingBinding = outcome.ceilingBinding;
    solution.belowLufs = outcome.belowLufs;
    solution.aboveLufs = outcome.aboveLufs;
    solution.wall = outcome.wall;
    solution.wallSlope = outcome.wallSlope;
    solution.wallP95Db = outcome.wallP95Db;
    solution.passesCounted = passCount;
    solution.passRecords = passCount;
    std::copy_n(records.begin(), passCount, solution.passes.begin());
    winner = chosenPassCount;
}

// Closes a run that delivers nothing: the pass records and the work count are still handed over,
// but landed is false and the winner is left untouched.
void LoudnessSolver::ended()
{
    solution.status = outcome.status;
    solution.landed = false;
    solution.ceilingBinding = false;
    solution.passesCounted = passCount;
    solution.passRecords = passCount;
    std::copy_n(records.begin(), passCount, solution.passes.begin());
    solution.work = work;
    detachConverter();
}

bool LoudnessSolver::rebalance(const SolvePassRecord& record, const PassReadings& readings, double landed,
                               bool referencePass, double& correctionDb)
{
    if (chain == nullptr)
        return false;
    // Passes still available, floored at zero before the unsigned cast: 5 allowed and 3 run give
    // 2, while a negative difference would wrap to a huge count.
    const auto left = static_cast<std::uint32_t>(std::max<std::int64_t>(std::int64_t{settings.passes} - passCount, 0));
    return rebalanceDevices(balance, *chain, params, settings, RebalancePass{record, readings, landed, left, referencePass},
                            correctionDb);
}

// Picks up to two hint codes from the input's balance and the limiter's work. It reads the
// solution's status, shares and winner readings, so these must be filled in first.
double LoudnessSolver::asIsCodes()
{
    const double lowShare = solution.inputLowShare;
    const double presenceShare = solution.inputPresenceShare;
    // A wall, a converged landing or an exhausted limiter budget gets no hints; the hint fields
    // keep their values.
    if (solution.wall || solution.status == static_cast<std::int32_t>(SolveStatus::converged)
        || (solution.status == static_cast<std::int32_t>(SolveStatus::constraint)
            && solution.constraint == static_cast<std::int32_t>(LandingConstraint::limiterBudget)))
        return presenceShare;
    const WindowSummary& limiter = solution.winnerReadings.limiterReduction;
    const bool heavyLow = lowShare >= 0.35 && limiter.mean >= 0.5;
    const double samples = static_cast<double>(channels) * static_cast<double>(inputFrames);
    // A crest factor of 12 dB or more with the limiter taking 1.5 dB somewhere.
    const bool peaky = energy > 0 && samples > 0 && peak / std::sqrt(energy / samples) >= 4 && limiter.max >= 1.5;
    const bool dull = presenceShare < 0.03;
    // The first hint is the first condition that holds, in the order heavy low, peaky, dull, with
    // 4 when none does. The second is the next one that holds, or 0: heavy low and dull give 1 and
    // 3, peaky and dull give 2 and 3, and all three give 1 and 2.
    solution.hint1 = heavyLow ? 1 : peaky ? 2 : dull ? 3 : 4;
    if (heavyLow)
        solution.hint2 = peaky ? 2 : dull ? 3 : 0;
    else
        solution.hint2 = peaky && dull ? 3 : 0;
    return presenceShare;
}

// Readies one pair of peak meters per channel. A false result is not an error for the
// verification: verifyStart then feeds all channels together instead.
bool LoudnessSolver::prepareChannelPeaks()
{
    if (channels < 1 || channels > 16)
        return false;
    // The array is allocated once at its full 16 entries and reused by later rounds, whatever
    // their channel count.
    if (!channelPeaks_) {
        channelPeaks_.reset(new (std::nothrow) ChannelPeaks[16]);
        if (!channelPeaks_)
            return false;
    }
    try {
        for (std::int32_t c = 0; c < channels; ++c) {
            ChannelPeaks& p = channelPeaks_[static_cast<std::size_t>(c)];
            if (!p.truePeak.prepare(std::max(outputFrames, 1), 1, runner->rate) || !p.finePeak.prepare(1))
                return false;
            p.finePeak.reset();
            p.position = 0;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Advances one channel by at most `budget` frames and returns -1 on a meter failure, 0 when frames
// remain and 1 at the end. It writes only this channel's samples and meters, so different channels
// do not depend on each other's progress.
int LoudnessSolver::measureChannel(std::int32_t c, std::int64_t budget)
{
    ChannelPeaks& p = channelPeaks_[static_cast<std::size_t>(c)];
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(budget, outputFrames - p.position));
    if (n > 0) {
        // The last gain rewrites the output in place before the meters read it. The position then
        // moves past the slice, which keeps later calls from turning the same frames down again.
        float* x = output[c] + p.position;
        if (lastGainPending_)
            applyLastGain(x, n, lastGainDb_, settings.deliveryBits);
        const float* slice[1] = {x};
        if (!p.truePeak.feed(slice, 1, n) || !p.finePeak.feed(slice, 1, n))
            return -1;
        p.position += n;
    }
    return p.position >= outputFrames ? 1 : 0;
}

// Units exist only between the feed call that opens the round and the one that closes it. Outside
// that span the count is 0 and runVerifyUnit refuses any index.
std::int32_t LoudnessSolver::verifyUnits() const
{
    return verifyOpen_ && state == verifyFeed ? channels : 0;
}

StepResult LoudnessSolver::runVerifyUnit(std::int32_t unit, std::int64_t budget)
{
    if (unit < 0 || unit >= verifyUnits() || budget < 0)
        return StepResult::failed;
    // A budget of 0 is raised to 1 so that each call on an unfinished channel makes progress.
    const int r = measureChannel(unit, std::max<std::int64_t>(budget, 1));
    return r < 0 ? StepResult::failed : r == 1 ? StepResult::done : StepResult::running;
}

StepResult LoudnessSolver::stepVerify(std::int64_t budget)
{
    analysis::LoudnessMeter& meter = runner->loudness;
    analysis::TruePeakMeter& peakMeter = runner->truePeak;
    const double rate = runner->rate;
    switch (state) {
    case verifyStart: {
        // While the kept pass is being replayed the state stays at verifyStart, so no meter is
        // prepared until the whole output is back.
        if (restorePending_) {
            const int r = replayKept(budget, output);
            if (r < 0)
                return end(static_cast<std::int32_t>(progress.stopped ? SolveStatus::cancelled
                                                                      : SolveStatus::unconfirmed));
            // With the flag down, the next call prepares the meters. It also keeps the second
            // round, after a last gain, from replaying the pass again.
            if (r == 1)
                restorePending_ = keptInCache_ = false;
            return StepResult::running;
        }
        // The pass meter's remainders after the winner's frames, which the fresh meter must match.
        winnerHopFill_ = meter.hopFill;
        winnerHopsInBlock_ = meter.hopsInBlock;
        runner->meteredFrames = -1;
        if (!meter.prepare(static_cast<std::uint32_t>(channels), rate, std::ceil(rate) + outputFrames)
            || !peakMeter.prepare(std::max(outputFrames, 1), channels, rate))
            return end(static_cast<std::int32_t>(SolveStatus::unconfirmed));
        // A weight that is not finite is skipped, leaving the one the meter has after its
        // preparation.
        for (std::int32_t c = 0; c < std::min(channels, 16); ++c)
            if (std::isfinite(runner->weights[static_cast<std::size_t>(c)]))
                meter.weights[c] = runner->weights[static_cast<std::size_t>(c)];
        finePeak_.reset();
        verifyPosition = 0;
        // Evaluated left to right: the channel meters are prepared only when the runner has units
        // and there are frames to measure.
        verifyInUnits_ = runner->units && outputFrames > 0 && prepareChannelPeaks();
        verifyOpen_ = false;
        work += 1;
        state = verifyFeed;
        return StepResult::running;
    }
    case verifyFeed: {
        if (verifyInUnits_) {
            if (!verifyOpen_) {
                // The call that opens the round ends here: the owner steps the channels' units,
                // the next call closes it.
                verifyOpen_ = true;
                return StepResult::running;
            }
            verifyOpen_ = false;
            // Whatever the owner left of the units runs here; nobody else measures now.
            for (std::int32_t c = 0; c < channels; ++c) {
                int r = 0;
                // Each call may take the whole output, so a channel ends in one go. One that its
                // unit already finished returns 1 at once without being measured twice.
                while ((r = measureChannel(c, outputFrames)) == 0) {
                }
                if (r < 0)
                    return end(static_cast<std::int32_t>(SolveStatus::unconfirmed));
            }
            // The loudness meter reads every channel of a frame: after each channel's last gain.
            const float* slices[16];
            // This loop ignores the budget and meters the whole output in one step: 150000 frames
            // go in as 65536, 65536 and 18928.
            for (std::int64_t at = 0; at < outputFrames; at += kLoudnessChunk) {
                const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(kLoudnessChunk, outputFrames - at));
                for (std::int32_t c = 0; c < channels; ++c)
                    slices[c] = output[c] + at;
                if (!meter.feed(slices, channels, n))
                    return end(static_cast<std::int32_t>(SolveStatus::unconfirmed));
            }
            verifyPosition = outputFrames;
            work += outputFrames;
            if (!progress.advance(outputFrames))
                return end(static_cast<std::int32_t>(SolveStatus::cancelled));
            state = verifyPeak;
            return StepResult::running;
        }
        // Without units each call takes one slice of all channels: 10000 frames at a budget of
        // 4096 need three calls, the last with 1808 frames.
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(budget, outputFrames - verifyPosition));
        const float* slices[16];
        for (std::int32_t c = 0; c < channels; ++c) {
            if (lastGainPending_)
                applyLastGain(output[c] + verifyPosition, n, lastGainDb_, settings.deliveryBits);
            slices[c] = output[c] + verifyPosition;
        }
        if (!meter.feed(slices, channels, n) || !peakMeter.feed(slices, channels, n)
            || !finePeak_.feed(slices, channels, n))
            return end(static_cast<std::int32_t>(SolveStatus::unconfirmed));
        verifyPosition += n;
        work += n;
        if (!progress.advance(n))
            return end(static_cast<std::int32_t>(SolveStatus::cancelled));
        if (verifyPosition >= outputFrames)
            state = verifyPeak;
        return StepResult::running;
    }
    case verifyPeak: {
        // The flushes come before any peak is read, so that what the meters still hold back at the
        // end of the output counts too.
        peakMeter.flush();
        finePeak_.flush();
        if (verifyInUnits_)
            for (std::int32_t c = 0; c < channels; ++c) {
                ChannelPeaks& p = channelPeaks_[static_cast<std::size_t>(c)];
                p.truePeak.flush();
                p.finePeak.flush();
                // In a units round the shared peak meters were fed nothing, so the result comes
                // from the channels: the largest of their peaks is the peak of the render.
                peakMeter.truePeak = std::max(peakMeter.truePeak, p.truePeak.truePeak);
                peakMeter.samplePeak = std::max(peakMeter.samplePeak, p.truePeak.samplePeak);
                finePeak_.peak = std::max(finePeak_.peak, p.finePeak.peak);
            }
        work += 1;
        // The sample peak comes first because std::max returns its first argument when the second
        // is NaN. A NaN true peak thus gives the sample peak, as in settleReadings, which the
        // exact comparison relies on.
        verifyTruePeakDb = peakLevelDb(std::max(peakMeter.samplePeak, peakMeter.truePeak));
        meter.resetIntegration();
        state = verifyLoudness;
        if (!progress.tick())
            return end(static_cast<std::int32_t>(SolveStatus::cancelled));
        return StepResult::running;
    }
    case verifyLoudness: {
        std::int32_t steps = 0;
        // Called again in later steps until it reports the end; verifyLufs is used only after
        // that.
        const bool finished = meter.integrated(
            static_cast<std::int32_t>(std::min<std::int64_t>(budget, kIntegrationBlocks)), verifyLufs, steps);
        work += steps;
        if (!progress.tick())
            return end(static_cast<std::int32_t>(SolveStatus::cancelled));
        if (finished)
            state = verifyCompare;
        return StepResult::running;
    }
    case verifyCompare: {
        PassReadings& won = solution.winnerReadings;
        if (lastGainPending_) {
            // The render measured again after the last gain: its readings are the winner's now.
            lastGainPending_ = false;
            // After this the loudness and peak tests below compare the new readings with
            // themselves; the ceiling and the meter's remainders still decide.
            settleReadings(won, verifyLufs, peakMeter.truePeak, peakMeter.samplePeak,
                           static_cast<std::uint64_t>(outputFrames), rate);
            solution.lastGainDb = lastGainDb_;
            // The source gate picks the same blocks of the render, each turned down alike.
            chosenSourceGated += lastGainDb_;
            chosenLufs += lastGainDb_;
        }
        // Exact equality is intended, since the same samples through the same meters must give the
        // same doubles. The ceiling is not tested when it was binding; otherwise a peak equal to
        // the ceiling passes.
        const bool confirmed = verifyTruePeakDb == won.truePeakDbTp && verifyLufs == won.integratedLufs
                               && (solution.ceilingBinding || !(verifyTruePeakDb > settings.ceilingDbTp))
                               && meter.hopFill == winnerHopFill_ && meter.hopsInBlock == winnerHopsInBlock_;
        if (!confirmed)
            return end(static_cast<std::int32_t>(SolveStatus::unconfirmed));
        const double fine = finePeak_.peakDb();
        const double lastGain = lastGainFor(fine, settings.ceilingDbTp);
        // The 4x reading is within the ceiling, the peaks between its values are not: the render
        // is turned down by the difference, once, and measured again.
        if (!solution.ceilingBinding && solution.lastGainDb == 0 && lastGain < 0) {
            // Going back to verifyStart rewinds and prepares the meters again, and the feed
            // applies the gain as it measures. The next comparison records a nonzero lastGainDb,
            // which rules out a third round.
            lastGainDb_ = lastGain;
            lastGainPending_ = true;
            state = verifyStart;
            return StepResult::running;
        }
        solution.finePeakDbTp = fine;
        // The last chance to cancel: it comes before any landed result is written.
        if (progress.hook != nullptr) {
            progress.phase.fraction = 1.0;
            if (!progress.hook(progress.user, progress.phase)) {
                progress.stopped = true;
                return end(static_cast<std::int32_t>(SolveStatus::cancelled));
            }
        }
        solution.landed = true;
        solution.landedLufs = verifyLufs;
        solution.errorLu = verifyLufs - settings.targetLufs;
        solution.absErrorLu = std::fabs(solution.errorLu);
        solution.work = work;
        // The shares are fractions of the input's energy, and 0 for a silent input instead of a
        // division by zero. They must be set before asIsCodes reads them.
        solution.inputLowShare = energy > 0 ? lowEnergy / energy : 0.0;
        solution.inputPresenceShare = energy > 0 ? presenceEnergy / energy : 0.0;
        solution.referenceGainDb = settings.referenceGainDb;
        solution.winnerGainDb = chosenGainDb;
        solution.winnerCeilingDb = chosenCeilingDb;
        asIsCodes();
        state = done;
        detachConverter();
        return StepResult::done;
    }
    // Reached when the solver is in a state that is not part of the verification.
    default:
        return StepResult::failed;
    }
}

} // namespace korvane::mastering
