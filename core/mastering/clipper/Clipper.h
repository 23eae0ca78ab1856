#pragma once

#include "core/dsp/DelayLine.h"
#include "core/dsp/Oversampler.h"
#include "core/mastering/clipper/ClipperCurve.h"
#include "core/mastering/clipper/ClipperFilters.h"
#include "core/mastering/clipper/ClipperKernels.h"
#include "core/mastering/clipper/ClipperParams.h"
#include "core/mastering/clipper/ClipperPlan.h"
#include "core/mastering/clipper/ClipperPoint.h"
#include "core/mastering/clipper/ClipperTarget.h"

#include <cstdint>
#include <vector>

namespace korvane::mastering {

/** The mastering chain's saturation stage: it oversamples each block, bends every oversampled
    sample through its saturation curve (with the DC blocker, transformer or tape memory where
    the type has one), decimates back and mixes the result with the dry input delayed by the
    oversampler's latency. Parameter changes glide over about 30 ms in segments of 64 frames;
    a change of curve type applies at once.

    A plain record: `prepare` allocates; `reset`, `setParams` and `process` never do. */
struct Clipper
{
    /** Frames in one glide segment. */
    static constexpr std::int32_t segmentFrames = 64;

    /** The settings as last set. */
    ClipperParams params;
    /** The current curve shape (its three gains are held below). */
    ClipperCurve curve;
    /** Empty when the factor is 1. */
    korvane::dsp::Oversampler oversampler;
    double rate = 0.0;
    /** The longest run one call processes at once. */
    std::int32_t maxBlock = 0;
    /** Prepared channels, 1..16. */
    std::int32_t channels = 0;
    /** Oversampling factor, at least 1. */
    std::int32_t factor = 1;
    float autoCompGain = 1.0f;
    float mix = 1.0f;
    /** Linear output gain. */
    float outputGain = 1.0f;
    ClipperFilters filters;
    bool prepared = false;
    /** Frames into the current segment, 0..63. */
    std::int32_t segmentPosition = 0;
    /** Glide time in ms. */
    double glideMs = 30.0;
    /** Glide length in segments; 0 disables gliding. */
    std::int32_t glideSegments = 0;
    /** Segments of the running glide still to come. */
    std::int32_t segmentsLeft = 0;
    /** Set by prepare and reset until the first call with frames: changes then apply at once. */
    bool fresh = true;
    /** A new target waits for the next segment start. */
    bool pending = false;
    /** The current segment interpolates. */
    bool gliding = false;
    /** Where the glide stands: driveDb, bias, autoComp, mix, outputDb. */
    double glideCurrent[5] = {3.0, 0.0, 0.5, 1.0, 0.0};
    /** Per-segment steps of the same five. */
    double glideStepSize[5] = {};
    /** What the glide heads for. */
    ClipperTarget target;
    /** The current segment's start and end points. */
    ClipperPoint segmentStart;
    ClipperPoint segmentEnd;
    /** The current segment's curve increments per oversampled sample. */
    ClipperKernels::Segment segment;
    /** The current segment's gain increments per base-rate frame. */
    float dAutoComp = 0.0f;
    float dMix = 0.0f;
    float dOut = 0.0f;
    /** What the last call used: channels, DC-blocker channels, curve-state channels, type. */
    std::int32_t channelsSeen = 0;
    std::int32_t dcChannels = 0;
    std::int32_t stateChannels = 0;
    std::int32_t stateType = 0;
    /** channels x maxBlock x factor. */
    std::vector<float> oversampled;
    /** channels x maxBlock. */
    std::vector<float> wet;
    std::vector<float*> oversampledPointers;
    std::vector<float*> wetPointers;
    std::vector<float> dcPrevIn;
    std::vector<float> dcPrevOut;
    /** Two floats per channel. */
    std::vector<float> curveState;
    /** One per channel, delayed by the latency. */
    std::vector<korvane::dsp::DelayLine> dryLines;

    /** Sizes the stage into `plan`. False when the rate is not above 0 or is infinite,
        maxBlock is below 1, channels is outside 1..16 or, for a factor of 2 or more, the
        oversampler's storage query refuses. kind 0 is polyphase, non-zero the half-band
        cascade. */
    static bool plan(std::int32_t maxBlock, std::int32_t channels, std::int32_t oversampleFactor,
                     std::int32_t tapsPerPhase, ClipperPlan& plan, std::int32_t kind, double rate);

    /** Allocates and designs the stage; false (stage unprepared) when the plan or the
        oversampler refuses. */
    static bool prepare(Clipper& clipper, std::int32_t maxBlock, std::int32_t channels, std::int32_t factor,
                        std::int32_t tapsPerPhase, std::int32_t kind, double rate);

    /** Returns to silence; a running glide ends at its goal. */
    static void reset(Clipper& clipper);

    /** Takes new settings: at once when fresh, for a new curve type or without gliding;
        otherwise they glide from the next segment start. */
    static void setParams(Clipper& clipper, const ClipperParams& params);

    /** Processes planar channels in place. False, nothing processed, for negative counts, an
        unprepared stage or more channels than prepared. */
    static bool process(Clipper& clipper, float* const* channels, std::int32_t channelCount, std::int32_t frames);

    /** Runs a record prepared for one channel as one channel of a stream that a record for all
        its channels would take whole: `channel` holds that channel's frames, or is null when the
        stream's call has fewer channels (the glide walks on and the channel's state clears, as
        the whole record clears a channel left out). Every channel's record taking the same
        settings, resets and calls gives each channel the bits the whole record gives it: the
        channels touch nothing in common and may run apart. */
    static bool processChannel(Clipper& clipper, float* channel, std::int32_t frames);

    /** The latency of the prepared oversampler in base frames (0 at factor 1). */
    static std::int32_t latency(const Clipper& clipper);

    /** Derives the curve and the three gains from the params at once, then the filters. */
    static void deriveAtOnce(Clipper& clipper);

    /** Derives the filter coefficients for the current params, type and oversampled rate. */
    static void deriveFilters(Clipper& clipper);

    /** Starts the next glide segment. */
    static void glideStep(Clipper& clipper);

    /** Processes one run of at most maxBlock frames. */
    static void runBlock(Clipper& clipper, float* const* channels, std::int32_t count, std::int32_t n);

    /** Clears the state of channels that were used by the last call but not by this one. */
    static void trackChannels(Clipper& clipper, std::int32_t count);

    /** Processes n frames with the fixed curve. */
    static void processFixed(Clipper& clipper, float* const* channels, std::int32_t count, std::int32_t n);

    /** Processes n frames inside one segment, starting at segment position `at`. */
    static void processGliding(Clipper& clipper, float* const* channels, std::int32_t count, std::int32_t n,
                               std::int32_t at);

    /** True while a glide is pending, running or ending. */
    static bool glideActive(const Clipper& clipper)
    {
        return clipper.pending || clipper.segmentsLeft > 0 || clipper.gliding;
    }
};

} // namespace korvane::mastering
