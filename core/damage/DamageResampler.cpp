/*
 * Converts one or two channels from another sample rate to 48 kHz with a windowed-sinc filter
 * split into phases. shapeFor() reduces the rates to a ratio up / down and sizes the filter,
 * prepare() builds the coefficient table from that shape, and push() then takes audio in blocks of
 * any size. push() keeps the last taps - 1 input frames in history and hands the ready outputs to
 * dotProducts(), which picks a table row and a history position for each and sums them in groups.
 * Positions are counted from the last reset(), so blocks must arrive in order. Without a
 * successful prepare(), push() returns 0.
 */
#include "core/damage/DamageResampler.h"

#include "core/math/math.h"

#include <cstring>
#include <new>

namespace korvane::session::detail {

namespace {

// Euclid's method: 48000 and 44100 leave 3900, 1200, 300 and then 0, so the result is 300.
std::uint32_t gcd(std::uint32_t a, std::uint32_t b)
{
    while (b != 0) {
        const std::uint32_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

typedef double Double4 __attribute__((vector_size(32)));
typedef double Double2 __attribute__((vector_size(16)));

/** y[k x channels + c] = the sum over t ascending of rows[k][t] x newest[k][c - t x channels],
    one output k at a time. */
void dotGroupScalar(const double* const* rows, const double* const* newest, std::int32_t n, std::int32_t channels,
                    std::int32_t taps, double* y)
{
    for (std::int32_t k = 0; k < n; ++k)
        for (std::int32_t ch = 0; ch < channels; ++ch) {
            const double* row = rows[k];
            const double* x = newest[k] + ch;
            double sum = 0.0;
            // History runs forward in time while t runs back from the newest frame, so (taps - 1)
            // x channels values before newest[k] must be readable.
            for (std::int32_t t = 0; t < taps; ++t)
                sum += row[t] * x[-static_cast<std::ptrdiff_t>(t) * channels];
            y[k * channels + ch] = sum;
        }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
/** 2 x P stereo outputs, a pair of outputs (left and right of each) in the four lanes of one
    accumulator: each lane adds the same products in the same order as dotGroupScalar. */
template <int P>
__attribute__((target("avx2"))) void stereoPairsAvx2(const double* const* rows, const double* const* newest,
                                                     std::int32_t taps, double* y)
{
    Double4 acc[P];
    for (int g = 0; g < P; ++g)
        acc[g] = Double4{0.0, 0.0, 0.0, 0.0};
    for (std::int32_t t = 0; t < taps; ++t) {
        const std::ptrdiff_t back = 2 * static_cast<std::ptrdiff_t>(t);
#pragma GCC unroll 4
        for (int g = 0; g < P; ++g) {
            Double2 a;
            Double2 b;
            // memcpy makes no demand on alignment; a history frame of two doubles may not start on
            // a 32-byte boundary.
            std::memcpy(&a, newest[2 * g] - back, sizeof a);
            std::memcpy(&b, newest[2 * g + 1] - back, sizeof b);
            const double ca = rows[2 * g][t];
            const double cb = rows[2 * g + 1][t];
            const Double4 x = __builtin_shufflevector(a, b, 0, 1, 2, 3);
            // Each coefficient is doubled because the left and right of one output share it.
            const Double4 c = {ca, ca, cb, cb};
            // A multiply followed by an add; the target attribute names avx2 and not fma. Fusing
            // the two would round differently from the scalar sum.
            acc[g] += c * x;
        }
    }
    for (int g = 0; g < P; ++g)
        std::memcpy(y + 4 * g, &acc[g], sizeof acc[g]);
}

/** One stereo output, its left and right in two lanes. */
__attribute__((target("avx2"))) void stereoOneAvx2(const double* row, const double* newest, std::int32_t taps,
                                                   double* y)
{
    Double2 acc = {0.0, 0.0};
    for (std::int32_t t = 0; t < taps; ++t) {
        Double2 x;
        std::memcpy(&x, newest - 2 * static_cast<std::ptrdiff_t>(t), sizeof x);
        const Double2 c = {row[t], row[t]};
        acc += c * x;
    }
    std::memcpy(y, &acc, sizeof acc);
}

/** 4 x Q mono outputs, four consecutive outputs in the lanes of one accumulator. */
template <int Q>
__attribute__((target("avx2"))) void monoQuadsAvx2(const double* const* rows, const double* const* newest,
                                                   std::int32_t taps, double* y)
{
    Double4 acc[Q];
    for (int q = 0; q < Q; ++q)
        acc[q] = Double4{0.0, 0.0, 0.0, 0.0};
    for (std::int32_t t = 0; t < taps; ++t) {
#pragma GCC unroll 2
        for (int q = 0; q < Q; ++q) {
            const double* const* r = rows + 4 * q;
            const double* const* x = newest + 4 * q;
            const Double4 c = {r[0][t], r[1][t], r[2][t], r[3][t]};
            // The four outputs may start from different history frames, so the lanes are gathered
            // one by one instead of loaded together.
            const Double4 v = {x[0][-t], x[1][-t], x[2][-t], x[3][-t]};
            acc[q] += c * v;
        }
    }
    for (int q = 0; q < Q; ++q)
        std::memcpy(y + 4 * q, &acc[q], sizeof acc[q]);
}

bool hasAvx2()
{
    // The processor is asked on the first call only; later calls reuse the answer.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

/** dotGroupScalar's results for up to eight outputs, in vector lanes where the machine has them. */
void dotGroup(const double* const* rows, const double* const* newest, std::int32_t n, std::int32_t channels,
              std::int32_t taps, double* y)
{
    if (!hasAvx2()) {
        dotGroupScalar(rows, newest, n, channels, taps, y);
        return;
    }
    if (channels == 2) {
        // Covers groups of up to eight outputs; four pairs is the largest case, so n must not grow
        // past that without new cases. With n = 7, three pairs run here and the last output goes
        // to stereoOneAvx2().
        switch (n / 2) {
        case 4: stereoPairsAvx2<4>(rows, newest, taps, y); break;
        case 3: stereoPairsAvx2<3>(rows, newest, taps, y); break;
        case 2: stereoPairsAvx2<2>(rows, newest, taps, y); break;
        case 1: stereoPairsAvx2<1>(rows, newest, taps, y); break;
        default: break;
        }
        if (n % 2 != 0)
            stereoOneAvx2(rows[n - 1], newest[n - 1], taps, y + 2 * (n - 1));
        return;
    }
    const std::int32_t quads = n / 4;
    if (quads == 2)
        monoQuadsAvx2<2>(rows, newest, taps, y);
    else if (quads == 1)
        monoQuadsAvx2<1>(rows, newest, taps, y);
    // Takes the zero to three mono outputs left after the quads; n = 7 leaves 3, n = 8 leaves
    // none.
    dotGroupScalar(rows + 4 * quads, newest + 4 * quads, n - 4 * quads, 1, taps, y + 4 * quads);
}
#else
void dotGroup(const double* const* rows, const double* const* newest, std::int32_t n, std::int32_t channels,
              std::int32_t taps, double* y)
{
    dotGroupScalar(rows, newest, n, channels, taps, y);
}
#endif

} // namespace

// For 44100 Hz the ratio is 160 / 147. A refusal may leave some fields already filled, so callers
// must look at ok first.
DamageResampler::Shape DamageResampler::shapeFor(std::uint32_t rate, std::int32_t taps)
{
    Shape s{};
    if (rate < 8000 || taps < 8 || taps > 256)
        return s;
    const std::uint32_t g = gcd(48000, rate);
    s.up = 48000 / g;
    s.down = rate / g;
    if (g < 12 || s.down >= 4097)
        return s;
    std::int64_t f = 1;
    if (s.down > s.up) {
        // When the rate goes down, the cutoff falls with it, so the filter is lengthened by down /
        // up rounded up to keep its sharpness. 96000 Hz gives 1 / 2, so 32 taps become 64.
        f = (static_cast<std::int64_t>(s.up) + s.down - 1) / s.up;
        if (f > 16)
            return s;
    }
    s.tapsPerPhase = static_cast<std::int32_t>(taps * f);
    s.totalTaps = static_cast<std::int64_t>(s.up) * s.tapsPerPhase;
    s.ok = s.totalTaps <= 4194304;
    return s;
}

// Rounds up, counting the outputs o with o x down < frames x up: 100 frames at 160 / 147 give 109.
// The count includes the leading outputs that push() skips.
std::int64_t DamageResampler::outFrames(const Shape& shape, std::int64_t frames)
{
    if (frames <= 0)
        return 0;
    return (frames * shape.up + shape.down - 1) / shape.down;
}

// An upper bound for what one push() of this many frames can write, wherever the stream stands in
// its phase cycle.
std::int32_t DamageResampler::maxOutputs(const Shape& shape, std::int64_t frames)
{
    return static_cast<std::int32_t>(frames * shape.up / shape.down + 2);
}

bool DamageResampler::prepare(const Shape& newShape, std::int32_t channelCount)
{
    // Cleared first, so that any failure below leaves push() and reset() with nothing to do. The
    // old arrays also go before the new ones are requested, which keeps both sets from being held
    // at once.
    shape = Shape{};
    if ((channelCount != 1 && channelCount != 2) || !newShape.ok)
        return false;
    coefficients.reset();
    history.reset();
    coefficients.reset(new (std::nothrow) double[static_cast<std::size_t>(newShape.totalTaps)]);
    // Room for 2 x tapsPerPhase frames: taps - 1 held plus the largest chunk of taps + 1 in
    // push().
    history.reset(new (std::nothrow) double[static_cast<std::size_t>(channelCount) * 2 *
                                            static_cast<std::size_t>(newShape.tapsPerPhase)]);
    if (!coefficients || !history) {
        coefficients.reset();
        history.reset();
        return false;
    }
    shape = newShape;
    channels = channelCount;

    const std::int64_t n = shape.totalTaps;
    const double c = 0.5 * static_cast<double>(n - 1);
    // The cutoff is 0.45 of the lower of the two rates, in cycles per sample of the raised rate:
    // 19845 Hz when coming from 44100 Hz, 21600 Hz from 96000 Hz.
    const double h = 0.45 / static_cast<double>(shape.up > shape.down ? shape.up : shape.down);
    // The factor up restores the level, since each output sums only one of the up phases.
    const double gain = (2.0 * static_cast<double>(shape.up)) * h;
    for (std::int64_t i = 0; i < n; ++i) {
        const double x = (static_cast<double>(i) - c) * (2.0 * h);
        double s = 1.0;
        // The centre tap, reached when n is odd, would otherwise be 0 / 0.
        if (x != 0.0)
            s = math::sin(x * 3.141592653589793) / (x * 3.141592653589793);
        const double t = (static_cast<double>(i) * 6.283185307179586) / static_cast<double>(n - 1);
        // A Blackman window, which falls to about zero at both ends of the filter.
        const double window = (-0.5 * math::cos(t) + 0.42) + 0.08 * math::cos(t + t);
        const std::int64_t phase = i % shape.up;
        const std::int64_t tap = i / shape.up;
        // The taps of a phase lie side by side, so a dot product reads one row straight through.
        // With 160 phases of 32 taps, i = 323 is phase 3, tap 2, at index 98.
        coefficients[static_cast<std::size_t>(phase * shape.tapsPerPhase + tap)] = (s * gain) * window;
    }
    // The filter's delay in whole output frames, which push() drops so that output lines up with
    // input. With 5120 taps and down = 147 it is 2559.5 / 147, about 17.4, giving 17.
    skip = static_cast<std::int32_t>(static_cast<std::int64_t>(c / static_cast<double>(shape.down) + 0.5));
    reset();
    return true;
}

// Starts a new stream with the same filter; the zeros stand for silence before the first frame.
void DamageResampler::reset()
{
    if (!shape.ok)
        return;
    const std::size_t size = static_cast<std::size_t>(channels) * 2 * static_cast<std::size_t>(shape.tapsPerPhase);
    for (std::size_t i = 0; i < size; ++i)
        history[i] = 0.0;
    inputFrames = 0;
    outputFrames = 0;
}

// Returns the frames written per channel. Null input counts as silence, which lets a caller draw
// out the tail held back by the filter's delay. Outputs beyond capacity are not kept for the next
// call, so size the buffers with maxOutputs().
std::int32_t DamageResampler::push(const float* const* input, std::int32_t frames, float* const* output,
                                   std::int32_t capacity)
{
    if (!shape.ok || frames <= 0)
        return 0;
    const std::int32_t taps = shape.tapsPerPhase;
    const std::int64_t up = shape.up;
    const std::int64_t down = shape.down;
    const std::size_t held = static_cast<std::size_t>(taps - 1) * static_cast<std::size_t>(channels);
    double* frame = history.get();
    std::int32_t written = 0;
    std::int32_t done = 0;
    while (done < frames) {
        // A chunk of at most taps + 1 frames behind the taps - 1 frames held from before.
        const std::int32_t chunk = frames - done < taps + 1 ? frames - done : taps + 1;
        double* to = frame + held;
        if (input == nullptr) {
            std::memset(to, 0, static_cast<std::size_t>(chunk) * static_cast<std::size_t>(channels) * sizeof(double));
        } else if (channels == 2) {
            // Each frame stored whole, so that the kernels' loads of a frame come from one store.
            for (std::int32_t f = 0; f < chunk; ++f) {
                const double pair[2] = {static_cast<double>(input[0][done + f]), static_cast<double>(input[1][done + f])};
                std::memcpy(to + 2 * f, pair, sizeof pair);
            }
        } else {
            for (std::int32_t f = 0; f < chunk; ++f)
                to[f] = static_cast<double>(input[0][done + f]);
        }

        // The outputs whose newest input falls in the chunk: o x M < (inputFrames + chunk) x L.
        const std::int64_t first = inputFrames;
        // With 33 frames from the start at 160 / 147, end is 36; a skip of 17 leaves outputs 17 to
        // 35, 19 in all.
        const std::int64_t end = ((first + chunk) * up + down - 1) / down;
        std::int64_t from = outputFrames > skip ? outputFrames : skip;
        std::int64_t count = end - from;
        if (count > capacity - written)
            count = capacity - written;
        // count is zero or negative while the stream is still inside the skipped delay, or once
        // the buffer is full.
        if (count > 0) {
            float* out[2] = {output[0] + written, channels == 2 ? output[1] + written : nullptr};
            dotProducts(from, count, first, out);
            written += static_cast<std::int32_t>(count);
        }
        // Moves on even when outputs were skipped or cut off, because the history they need is
        // about to be overwritten.
        if (end > outputFrames)
            outputFrames = end;

        // The newest taps - 1 frames to the front, in the sizes the kernels read them.
        const double* keep = frame + static_cast<std::size_t>(chunk) * static_cast<std::size_t>(channels);
        // Source and target can overlap. Copying upwards is right because the source lies at least
        // one frame ahead, so no value is overwritten before it is read.
        for (std::size_t i = 0; i + 2 <= held; i += 2) {
            Double2 two;
            std::memcpy(&two, keep + i, sizeof two);
            std::memcpy(frame + i, &two, sizeof two);
        }
        // Mono with an even number of taps holds an odd count, which leaves one value over.
        if (held % 2 != 0)
            frame[held - 1] = keep[held - 1];
        inputFrames += chunk;
        done += chunk;
    }
    return written;
}

void DamageResampler::dotProducts(std::int64_t from, std::int64_t count, std::int64_t first, float* const* out) const
{
    const std::int32_t taps = shape.tapsPerPhase;
    const std::int64_t up = shape.up;
    const std::int64_t down = shape.down;
    const std::int64_t steps = down / up;
    const std::int64_t rest = down % up;
    // Output o's phase is (o x M) mod L and its newest input floor(o x M / L), both walked.
    std::int64_t phase = from * down % up;
    // Converts an input frame number to a history index, where frame first sits at taps - 1. For
    // output 17 at 160 / 147, 2499 gives phase 99 and frame 15, so index 46 with 32 taps.
    std::int64_t newestFrame = from * down / up - first + (taps - 1);
    const double* rows[kGroup];
    const double* newest[kGroup];
    double y[2 * kGroup];
    for (std::int64_t at = 0; at < count;) {
        const std::int32_t n = count - at < kGroup ? static_cast<std::int32_t>(count - at) : kGroup;
        for (std::int32_t k = 0; k < n; ++k) {
            rows[k] = coefficients.get() + static_cast<std::size_t>(phase) * static_cast<std::size_t>(taps);
            newest[k] = history.get() + static_cast<std::size_t>(newestFrame) * static_cast<std::size_t>(channels);
            phase += rest;
            newestFrame += steps;
            // The carry replaces a division per output: from phase 99, adding 147 gives 246, which
            // wraps to 86 and moves one input frame on.
            if (phase >= up) {
                phase -= up;
                ++newestFrame;
            }
        }
        dotGroup(rows, newest, n, channels, taps, y);
        for (std::int32_t k = 0; k < n; ++k)
            for (std::int32_t ch = 0; ch < channels; ++ch)
                out[ch][at + k] = static_cast<float>(y[k * channels + ch]);
        at += n;
    }
}

} // namespace korvane::session::detail
