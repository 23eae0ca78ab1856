/*
 * Drives the mastering job: step looks at phase_ and hands the budget to the one method for that
 * phase, which returns running, done or failed. A source delivered as it is gets copied and
 * reported at once. Otherwise the input is resampled, rendered, rounded and metered, after which
 * deliveryMeasured either reports or sends the job back for a correction. With units, rendering
 * and metering overlap in windows, the front writing chunks and the back metering them. The cursor
 * and the two peak meters describe one pass, so they have to be reset together before another.
 */
#include "core/damage/Damage.h"
#include "core/master/MasterJob.h"
#include "core/mastering/landing/LastGain.h"
#include "core/mastering/landing/PassReadings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace korvane::session::detail {

using mastering::StepResult;

namespace {

/** dBFS of a linear peak raised to 10^-12. */
double peakDb(double level) { return 20.0 * std::log10(std::max(level, 1e-12)); }

} // namespace

// Makes the failure permanent: with this phase set, later calls to step return failed without
// doing any work.
StepResult MasterJob::fail()
{
    phase_ = MasterPhase::failed;
    return StepResult::failed;
}

// The end phases are answered before the budget is looked at, so a call with 0 can be used to ask
// for the state. A negative budget is refused but leaves the phase alone, so the job can go on
// with the next valid call.
StepResult MasterJob::step(std::int64_t budget)
{
    if (budget < 0)
        return StepResult::failed;
    switch (phase_) {
    case MasterPhase::measured:
    case MasterPhase::finished: return StepResult::done;
    case MasterPhase::failed: return StepResult::failed;
    default: break;
    }
    if (budget == 0)
        return StepResult::running;
    switch (phase_) {
    case MasterPhase::solve: return stepSolve(budget);
    case MasterPhase::copySource: return stepCopySource(budget);
    case MasterPhase::resample: return stepResample(budget);
    case MasterPhase::render: return stepRender(budget);
    case MasterPhase::measureDelivery: return stepMeasureDelivery(budget);
    case MasterPhase::deliveryLoudness: return stepDeliveryLoudness(budget);
    case MasterPhase::lateCrestPrepare: return stepLateCrestPrepare();
    case MasterPhase::lateCrestFeed: return stepLateCrestFeed(budget);
    case MasterPhase::lateCrestFinish: return stepLateCrestFinish();
    case MasterPhase::crestRecords: return stepCrestRecords();
    case MasterPhase::measure: return stepMeasure(budget);
    case MasterPhase::cost: return stepCost();
    case MasterPhase::columnRms: return stepColumnRms(budget);
    case MasterPhase::pumpLimiter: return stepPumpLimiter(budget);
    case MasterPhase::pumpGlue: return stepPumpGlue(budget);
    case MasterPhase::activeShare: return stepActiveShare(budget);
    case MasterPhase::shape: return stepShape(budget);
    case MasterPhase::sections: return stepSections(budget);
    case MasterPhase::crestScan: return stepCrestScan(budget);
    case MasterPhase::settleLra: return stepSettleLra();
    case MasterPhase::curveNeedles: return stepCurveNeedles(budget);
    case MasterPhase::curveFront: return stepCurveFront(budget);
    case MasterPhase::rule4Saturation: return stepRule4Saturation(budget);
    default:
        // A phase byte that names no phase of this job.
        return fail();
    }
}

// Hands on any result other than running, failure included, so the method that takes over has to
// deal with both.
StepResult MasterJob::stepSolve(std::int64_t budget)
{
    const StepResult r = solver.step(budget);
    if (r == StepResult::running)
        return r;
    if (curveLanding)
        return curveLanded(r);
    return landingFinished(r);
}

// Delivers the source sample for sample, with no gain, rounding or dither. The report is written
// after the last slice, and the loudness and peak come from the source's own measurements, which
// hold for an exact copy.
StepResult MasterJob::stepCopySource(std::int64_t budget)
{
    const std::int64_t n = std::min({budget, kSlice, sourceFrames - cursor});
    for (std::uint32_t c = 0; c < channels; ++c)
        std::memcpy(deliveryChannels[c] + cursor, sourceChannels[c] + cursor,
                    static_cast<std::size_t>(n) * sizeof(float));
    cursor += n;
    if (cursor < sourceFrames)
        return StepResult::running;

    MasterReport& r = report;
    r.state = code(MeasurementStatus::ready);
    r.reason = MeasurementReason::none;
    r.targetLufs = targetLufs;
    r.ceilingDbTp = ceilingDbTp;
    // A source without a finite loudness leaves integratedLufs unset; the same test guards the
    // ratio below.
    if (std::isfinite(sourceLufs))
        r.integratedLufs = sourceLufs;
    r.gainDb = 0.0;
    r.deliveryMode = DeliveryMode::asIs;
    r.deliveryGainDb = 0;
    r.dither = false;
    r.loudnessMode = planned.mode;
    r.withinCeiling = 1;
    r.deliverable = 1;
    if (planned.asIsRule4)
        r.quietTake = 0.0;
    sourceReading("truePeakDb", r.truePeakDbTp);
    sourceReading("lraLu", r.lraLu);
    if (r.lraLu)
        r.lraReason = MeasurementReason::none;
    // Peak minus loudness: a true peak of -1 dB at -14 LUFS gives 13. Both readings have to exist,
    // which is why they are fetched first.
    if (r.truePeakDbTp && std::isfinite(sourceLufs)) {
        r.plrDb = *r.truePeakDbTp - sourceLufs;
        r.plrReason = MeasurementReason::none;
    }
    Damage::identical(sourceRate, static_cast<std::uint64_t>(sourceFrames), r.damage);
    phase_ = MasterPhase::finished;
    return StepResult::done;
}

// Looks up a number by name in all source results. The last match wins, and a match without a
// value clears what was there. When no name matches, the argument keeps its old content.
void MasterJob::sourceReading(const char* name, std::optional<double>& value) const
{
    if (source_.results == nullptr)
        return;
    const std::string_view want(name);
    for (std::size_t slot = 0; slot < source_.resultCount; ++slot) {
        const MeasurementResult& result = source_.results[slot];
        if (result.numbers == nullptr)
            continue;
        for (std::size_t i = 0; i < result.numberCount; ++i) {
            const MeasurementNumber& n = result.numbers[i];
            if (n.name != nullptr && std::string_view(n.name, n.nameLength) == want)
                value = n.hasValue ? std::optional<double>(n.value) : std::nullopt;
        }
    }
}

// Finishes the resampling and starts the render on its output. A result of done is accepted only
// when the resampler also says that it was running and has finished, so a run that never started
// cannot pass as complete.
StepResult MasterJob::stepResample(std::int64_t budget)
{
    const StepResult r = resampler.stepRun(budget);
    if (r == StepResult::running)
        return r;
    if (r != StepResult::done || !resampler.running || !resampler.runFinished)
        return fail();
    resampler.running = false;
    if (!render.begin(chain, renderInput.data(), deliveryChannels.data(), static_cast<std::int32_t>(channels),
                      static_cast<std::int32_t>(deliveryFrames), probe_))
        return fail();
    phase_ = MasterPhase::render;
    return StepResult::running;
}

// Renders on this thread, or window by window when units are used. When the render ends it is
// released, and the cursor and both peak meters start again from zero for the measuring pass.
StepResult MasterJob::stepRender(std::int64_t budget)
{
    if (pass.units)
        return stepRenderWindow();
    const StepResult r = render.step(chain, probe_, budget, deliveryFrames, nullptr);
    if (r == StepResult::running)
        return r;
    if (r != StepResult::done || !render.active || !render.finished)
        return fail();
    render.release();
    cursor = 0;
    truePeak.reset();
    finePeak.reset();
    phase_ = MasterPhase::measureDelivery;
    return StepResult::running;
}

// Closes the window opened by the previous call, then opens the next. Closing runs the front to
// its end before the back, so the back has every chunk of the window available and cannot wait for
// one that never comes.
StepResult MasterJob::stepRenderWindow()
{
    DeliveryWindow& w = deliveryWindow;
    if (w.open) {
        // Whatever the owner left of the units runs here, the front first.
        while (deliveryFront(kSlice) == StepResult::running) {
        }
        StepResult back = StepResult::running;
        // The budget of 2^40 is far beyond a window, so the back is not held up by its budget
        // here.
        while (back == StepResult::running)
            back = deliveryBack(std::int64_t{1} << 40);
        w.open = false;
        // A finished front leaves the back nothing to wait for.
        if (w.stages.state(DeliveryWindow::front) != StepResult::done ||
            back != StepResult::done)
            return fail();
        // Once the render is finished, the back must have metered every frame; a cursor that stops
        // short means lost chunks and fails the job.
        if (render.finished) {
            if (!render.active || cursor != deliveryFrames)
                return fail();
            render.release();
            // Every frame is rounded and metered: the measuring phase only ends the meters.
            phase_ = MasterPhase::measureDelivery;
            return StepResult::running;
        }
    }
    // The call that opens a window ends there: the owner steps its units, the next call closes it.
    w.end = std::min(render.pushed + DeliveryWindow::kFrames, deliveryFrames + render.latency);
    // The ring resumes at the first chunk not yet metered. The division is exact because only the
    // last chunk of the delivery can be shorter than kSlice. Chunks that earlier pushes had
    // already completed are passed on at once.
    w.stages.open(cursor / kSlice);
    w.stages.pass(DeliveryWindow::front, deliveryChunks());
    w.open = true;
    return StepResult::running;
}

// Counts the chunks that are ready to be metered. Output lags the pushed frames by the latency,
// and a part-filled chunk counts only at the end. Taking a slice of 4096, 10000 frames and a
// latency of 100: 9000 pushed means 8900 written and 2 chunks, while 10100 pushed means all
// written and 3 chunks.
std::int64_t MasterJob::deliveryChunks() const
{
    const std::int64_t written = std::clamp<std::int64_t>(render.pushed - render.latency, 0, deliveryFrames);
    return written == deliveryFrames ? (deliveryFrames + kSlice - 1) / kSlice : written / kSlice;
}

// Renders up to the end of the window. A unit that has already ended returns its stored result, so
// calling it again does no harm.
StepResult MasterJob::deliveryFront(std::int64_t budget)
{
    DeliveryWindow::Ring& stages = deliveryWindow.stages;
    const StepResult now = stages.state(DeliveryWindow::front);
    if (now != StepResult::running)
        return now;
    // The result is also recorded in the ring, where stepRenderWindow checks it when it closes the
    // window.
    const auto end = [&](StepResult result) {
        stages.end(DeliveryWindow::front, result);
        return result;
    };
    // One render chunk a call, as the render on one thread pushes them.
    while (budget > 0 && render.pushed < deliveryWindow.end) {
        // The budget is checked between chunks only, so a call may run over it by part of a slice.
        const std::int64_t n = std::min(kSlice, deliveryWindow.end - render.pushed);
        const StepResult r = render.step(chain, probe_, n, deliveryFrames, nullptr);
        if (r == StepResult::failed)
            return end(StepResult::failed);
        // Passed after each chunk instead of at the window's end, so the back can work while the
        // front is still rendering.
        stages.pass(DeliveryWindow::front, deliveryChunks());
        budget -= n;
        if (r == StepResult::done)
            break;
    }
    if (render.pushed < deliveryWindow.end && !render.finished)
        return StepResult::running;
    return end(StepResult::done);
}

// Meters the chunks that the front has passed on. meterDelivery rewrites samples in place, so a
// chunk must not be taken before the front has finished writing it. A meter that refuses its input
// ends the unit through the false return.
StepResult MasterJob::deliveryBack(std::int64_t budget)
{
    // Chunk k of the measuring phase starts at the cursor, k x kSlice.
    return deliveryWindow.stages.step(DeliveryWindow::back, budget, [this](std::size_t, std::int64_t, std::int64_t& left) {
        const std::int64_t n = std::min(kSlice, deliveryFrames - cursor);
        if (!meterDelivery(n))
            return false;
        left -= n;
        return true;
    });
}

// Brings n frames at the cursor to their final form and then meters them, so the readings describe
// the samples as delivered. Because the change is made in place, a frame must go through once per
// pass; a second time would apply the last gain twice.
bool MasterJob::meterDelivery(std::int64_t n)
{
    std::array<const float*, 16> at{};
    for (std::uint32_t c = 0; c < channels; ++c) {
        float* x = deliveryChannels[c] + cursor;
        // The last gain takes the word length along with it. Without it, only 16, 20 and 24 bits
        // are rounded, and any other depth leaves the samples as rendered.
        if (lastGainPending)
            mastering::applyLastGain(x, n, lastGainDb, deliveryBits);
        else if (deliveryBits == 16 || deliveryBits == 20 || deliveryBits == 24)
            mastering::roundToWord(x, n, deliveryBits);
        at[c] = x;
    }
    const auto ch = static_cast<std::int32_t>(channels);
    if (!truePeak.feed(at.data(), ch, static_cast<std::int32_t>(n))
        || !finePeak.feed(at.data(), ch, static_cast<std::int32_t>(n)))
        return false;
    // Loudness is metered only with the limiter in play; otherwise deliveryMeasured derives it
    // from the source and the gain.
    if (peaksWithLimiter && !loudness.feed(at.data(), ch, static_cast<std::int32_t>(n)))
        return false;
    cursor += n;
    return true;
}

// Meters what is left of the delivery. After a render in units nothing is left: n is 0 and the
// call goes straight to ending the meters.
StepResult MasterJob::stepMeasureDelivery(std::int64_t budget)
{
    const std::int64_t n = std::min({budget, kSlice, deliveryFrames - cursor});
    if (n > 0 && !meterDelivery(n))
        return fail();
    if (cursor < deliveryFrames)
        return StepResult::running;
    // Both peak meters are flushed before deliveryMeasured reads them, so that peaks in their
    // tails are included.
    truePeak.flush();
    finePeak.flush();
    if (peaksWithLimiter) {
        loudness.resetIntegration();
        phase_ = MasterPhase::deliveryLoudness;
        return StepResult::running;
    }
    return deliveryMeasured();
}

// Computes the integrated loudness in portions of at most 256 per call, and moves on only when the
// meter says that the value is complete.
StepResult MasterJob::stepDeliveryLoudness(std::int64_t budget)
{
    std::int32_t steps = 0;
    double lufs = 0;
    if (!loudness.integrated(static_cast<std::int32_t>(std::min<std::int64_t>(budget, 256)), lufs, steps))
        return StepResult::running;
    deliveryLufs = lufs;
    return deliveryMeasured();
}

// Decides what a measured delivery needs. It tries a cut, then a top-up, then a last gain, and
// reports when none applies. The first two render again and share the retried flag, so one
// excludes the other; the last gain only changes the finished samples.
StepResult MasterJob::deliveryMeasured()
{
    const double tp = peakDb(std::max(truePeak.truePeak, truePeak.samplePeak));
    // Silence is held at 1e-12 and reads -240 dB, but a NaN level comes through peakDb as NaN and
    // fails the job here.
    if (std::isnan(tp))
        return fail();
    const bool topUp = planned.quietHeld;
    const bool limiterOn = limiterDb > 0;

    // One re-render when the peaks reach into the last 0.01 dB under the ceiling.
    if (tp > ceilingDbTp - 0.01 && !retried) {
        // Aims 0.01 dB under the ceiling and cuts at least 0.01 dB. With a ceiling of -1.0, a peak
        // of -0.95 gives a cut of 0.06, and a peak of -1.005 gives 0.005, raised to 0.01.
        const double cut = std::max(tp - ceilingDbTp + 0.01, 0.01);
        deliveryGainDb -= cut;
        // With the limiter working, less input gain alone could still leave the peaks at its old
        // ceiling, so the ceiling comes down by the same amount.
        if (topUp && limiterOn)
            deliveryParams.limiter.ceilingDbTp -= cut;
        deliveryParams.inputGainDb = deliveryGainDb;
        retried = true;
        return beginDeliveryRender() ? StepResult::running : fail();
    }
    // One top-up when a quiet delivery came out short of its target.
    if (topUp && !retried && lastGainDb == 0 && limiterOn && deliveryLufs < planned.quietTargetLufs - 0.02) {
        // The top-up closes the gap to the target but never exceeds the planned gain. With 0.5 LU
        // missing and a planned gain of 6 dB against 5.7 dB in use, 0.3 dB is added.
        const double room = planned.quietGainDb - deliveryGainDb;
        const double gap = planned.quietTargetLufs - deliveryLufs;
        const double g = std::isnan(gap) ? room : std::min(room, gap);
        if (g > 0) {
            deliveryGainDb += g;
            // The added gain runs into the limiter, so its share grows equally and later appears
            // as quietTake.
            limiterDb += g;
            deliveryParams.inputGainDb = deliveryGainDb;
            retried = toppedUp = true;
            return beginDeliveryRender() ? StepResult::running : fail();
        }
    }

    // The 4x reading is within the ceiling, the peaks between its values are not: the delivery
    // is turned down by the difference, once, and measured again.
    lastGainPending = false;
    const double fine = finePeak.peakDb();
    // A non-zero lastGainDb blocks a second round, so the pass that follows ends in the report.
    // The gain also goes into deliveryGainDb, which keeps the reported gain equal to what the
    // samples received.
    if (const double g = mastering::lastGainFor(fine, ceilingDbTp); lastGainDb == 0 && tp <= ceilingDbTp && g < 0) {
        lastGainDb = g;
        lastGainPending = true;
        deliveryGainDb += lastGainDb;
        // The samples are about to change, so the whole delivery is metered again from the start,
        // with fresh peak meters and, where used, a fresh loudness meter.
        cursor = 0;
        truePeak.reset();
        finePeak.reset();
        if (peaksWithLimiter && !(loudnessReady = loudness.prepare(channels, deliveryRate, static_cast<double>(deliveryFrames))))
            return fail();
        phase_ = MasterPhase::measureDelivery;
        return StepResult::running;
    }

    MasterReport& r = report;
    r.state = code(MeasurementStatus::ready);
    r.reason = MeasurementReason::none;
    r.targetLufs = targetLufs;
    r.ceilingDbTp = ceilingDbTp;
    // Without a limiter, gain moves loudness by the same amount: a source at -18 LUFS raised by 3
    // dB is reported at -15.
    const double lufs = peaksWithLimiter ? deliveryLufs : sourceLufs + deliveryGainDb;
    if (std::isfinite(lufs))
        r.integratedLufs = lufs;
    r.gainDb = deliveryGainDb;
    if (topUp) {
        // Negative when the delivery is quieter than asked: -20 LUFS against a target of -14 gives
        // -6.
        r.missLu = lufs - targetLufs;
        r.missed = 1;
        r.quietTake = limiterDb;
    }
    r.deliveryMode = planned.delivery;
    r.deliveryGainDb = deliveryGainDb;
    r.dither = planned.asIsDither;
    r.loudnessMode = planned.mode;
    r.truePeakDbTp = tp;
    r.finePeakDbTp = fine;
    r.withinCeiling = r.deliverable = tp <= ceilingDbTp ? 1 : 0;
    // Peaks the last gain could not take under the ceiling are said to stay above it.
    if (r.withinCeiling != 0 && fine > ceilingDbTp) {
        // Only withinCeiling is withdrawn; deliverable keeps the verdict of the coarser peak
        // reading.
        r.withinCeiling = 0;
        r.peaksAboveCeiling = 1;
    }
    if (std::isfinite(lufs)) {
        r.plrDb = tp - lufs;
        r.plrReason = MeasurementReason::none;
    }
    // Other deliveries leave the report's damage entry untouched here.
    if (topUp || planned.asIsRule4) {
        if (planned.damage.possible != 0) {
            r.damage.state = code(DamageState::pending);
            r.damage.reason = static_cast<std::uint8_t>(MeasurementReason::pending);
            damageWanted = true;
        } else {
            r.damage.state = code(DamageState::notGraded);
            r.damage.reason = planned.damage.reason;
        }
    }
    phase_ = MasterPhase::finished;
    return StepResult::done;
}

} // namespace korvane::session::detail
