/*
 * Raises the sample rate by a power of two from 2 to 64 and brings it back, through a chain of
 * stages that each change the rate by two. prepare must succeed first: it plans the filters, lays
 * out the buffers and designs the coefficients. After that, up runs the stages first to last and
 * down runs them in reverse, each with its own filter history, so blocks can follow one another
 * without a seam. Channels share the coefficients but not the histories. The scratch buffer serves
 * both directions, so one record must not run two calls at once.
 */
#include "core/dsp/HalfbandCascade.h"

#include "core/dsp/DotProduct.h"
#include "core/dsp/KaiserWindow.h"
#include "core/math/math.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace korvane::dsp {

namespace {

constexpr double kBeta = 9.5;
// Input frames handled per pass, which bounds the scratch memory whatever the frame count.
constexpr std::int32_t kBlock = 64;
/** g_k: the later stages have 4 g_k + 3 taps (27, 23, 23, 15, 15); stage 0 has no entry. */
constexpr std::int32_t kStageG[6] = {0, 6, 5, 5, 3, 3};

// Widens before multiplying, so that products of counts are formed in std::size_t.
std::size_t sz(std::int64_t n) { return static_cast<std::size_t>(n); }

/** Pushes x into a doubled ring of `length` entries whose position decrements; afterwards
    ring + position is the window, newest sample first. */
inline void push(float* ring, std::int32_t length, std::int32_t& position, float x)
{
    // Position 0 wraps to the top: with length 72 the sample lands at 71 and 143, and the window
    // 71..142 is contiguous.
    if (position == 0)
        position = length;
    --position;
    ring[position] = x;
    ring[position + length] = x;
}

} // namespace

std::optional<HalfbandPlan> HalfbandCascade::plan(std::int32_t factor, double rate)
{
    // Negating the range test refuses a NaN rate as well.
    if (!(rate >= 8000.0 && rate <= 3000000.0))
        return std::nullopt;
    if (factor < 2 || factor > 64 || (factor & (factor - 1)) != 0)
        return std::nullopt;
    HalfbandPlan p;
    p.factor = factor;
    p.stages = 0;
    while ((1 << p.stages) < factor)
        ++p.stages;
    p.passbandHz = std::min(0.45351473922902497 * rate, 20000.0);
    const double transition = rate / 2.0 - p.passbandHz;
    p.firstHalfLength = 1024;
    // Finds the shortest half length whose transition band fits between the passband edge and half
    // the rate. At 48000 Hz there is room for 4000 Hz: 69 needs about 4034 and 70 about 3976, so
    // stage 0 gets 140 taps.
    for (std::int32_t n = 16; n <= 1023; ++n)
    {
        const double dn = static_cast<double>(n);
        if ((3.0 / dn + 5.755) * rate / dn <= transition)
        {
            p.firstHalfLength = n;
            break;
        }
    }
    const double A = static_cast<double>(p.firstHalfLength);
    p.cutoffHz = rate / 2.0 - (1.6 / A + 3.01) * rate / A;
    // Stage 0 filters at twice the input rate, so the cutoff is kept as a fraction of that rate.
    p.cutoff = p.cutoffHz / (2.0 * rate);
    p.taps[0] = 2 * p.firstHalfLength;
    for (std::int32_t k = 1; k < p.stages; ++k)
        p.taps[sz(k)] = 4 * kStageG[k] + 3;

    // A stage's up and down filters together delay by taps - 1 samples at its higher rate; the
    // weight converts them to samples at the full rate.
    p.roundTrip = 0;
    for (std::int32_t k = 0; k < p.stages; ++k)
        p.roundTrip += (factor >> (k + 1)) * (p.taps[sz(k)] - 1);
    // A set bit makes that stage's decimator take its output one sample later, which shortens the
    // delay by one of its samples. The masks subtract each value from 0 to factor - 1 once, so
    // exactly one leaves a whole number of input frames. With factor 2 and 140 taps, mask 0 gives
    // 139 and mask 1 gives 138, a latency of 69.
    for (std::int32_t mask = 0; mask < factor; ++mask)
    {
        std::int32_t s = 0;
        for (std::int32_t k = 0; k < p.stages; ++k)
            s += (factor >> (k + 1)) * (p.taps[sz(k)] - 1 - ((mask >> k) & 1));
        if (s % factor == 0)
        {
            for (std::int32_t k = 0; k < p.stages; ++k)
                p.phaseFlags[sz(k)] = (mask >> k) & 1;
            p.latency = s / factor;
            return p;
        }
    }
    return std::nullopt;
}

void HalfbandCascade::layOut(HalfbandCascade& r, const HalfbandPlan& plan, std::int32_t channels)
{
    r.preparedPlan = plan;
    r.channels = channels;
    r.branchLength.fill(0);
    r.decimationLength.fill(0);
    r.coefficientOffset.fill(0);
    r.stateOffset.fill(0);

    const std::int32_t A = plan.firstHalfLength;
    // Both lengths round up to the multiple of 4 that dotProduct needs: 70 gives 72 here and 140
    // for P2.
    const std::int32_t Ap = (A + 3) & ~3;
    const std::int32_t P2 = (2 * A + 3) & ~3;
    r.branchLength[0] = Ap;
    r.decimationLength[0] = P2;
    r.coefficientOffset[0] = 0;
    // Offsets 0..5 serve up and 6..11 serve down; stateOffset also has the centre rings of down
    // from 12 on.
    r.coefficientOffset[6] = 2 * Ap;
    r.stateOffset[0] = 0;
    r.stateOffset[6] = 2 * Ap;
    std::int64_t coefficients = 2 * Ap + P2;
    std::int64_t state = 2 * static_cast<std::int64_t>(Ap) + 2 * static_cast<std::int64_t>(P2);
    for (std::int32_t k = 1; k < plan.stages; ++k)
    {
        const std::int32_t g = kStageG[k];
        // Rounds the 2g + 2 taps up to a multiple of 4: g = 6 gives 16, 5 gives 12 and 3 gives 8.
        const std::int32_t q = (2 * g + 5) & ~3;
        r.branchLength[sz(k)] = q;
        r.coefficientOffset[sz(k)] = coefficients;
        r.coefficientOffset[sz(6 + k)] = coefficients + q;
        coefficients += 2 * q;
        r.stateOffset[sz(k)] = state;
        r.stateOffset[sz(6 + k)] = state + 2 * q;
        r.stateOffset[sz(12 + k)] = state + 4 * q;
        // Two doubled rings of q entries and one doubled centre ring of g + 1.
        state += 4 * q + 2 * g + 2;
    }
    r.coefficientCount = coefficients;
    r.statePerChannel = state;
}

bool HalfbandCascade::prepare(HalfbandCascade& record, std::int32_t factor, std::int32_t channels,
                              double rate)
{
    // All checks come before the first write, so a refused call leaves the record as it was.
    const auto p = plan(factor, rate);
    if (!p || channels < 1 || channels > 16)
        return false;
    layOut(record, *p, channels);
    record.coefficients.assign(sz(record.coefficientCount), 0.0f);
    design(record);
    record.state.assign(sz(channels) * sz(record.statePerChannel), 0.0f);
    // Two halves of factor / 2 * kBlock samples, the most that one stage passes to another.
    record.scratch.assign(sz(factor / 2) * 128, 0.0f);
    // Three positions per stage: the ring of up, the ring of down and the centre ring of down.
    record.positions.assign(sz(channels) * sz(p->stages) * 3, 0);
    return true;
}

void HalfbandCascade::design(HalfbandCascade& r)
{
    // The padding past the real taps must be zero, because the dot products run over it too.
    std::fill(r.coefficients.begin(), r.coefficients.end(), 0.0f);
    const KaiserWindow window(kBeta);

    // Stage 0: a windowed-sinc low-pass of 2A taps, split into even and odd branches.
    const std::int32_t A = r.preparedPlan.firstHalfLength;
    const std::int32_t Ap = r.branchLength[0];
    const std::int32_t P2 = r.decimationLength[0];
    float* prototype = r.coefficients.data() + r.coefficientOffset[6];
    const double span = static_cast<double>(2 * A - 1);
    const double w = r.preparedPlan.cutoff * 6.283185307179586;
    double sum = 0.0;
    for (std::int32_t j = 0; j < 2 * A; ++j)
    {
        // span is odd, so x is a half-integer and the division by x below never meets zero.
        const double x = static_cast<double>(j) - span * 0.5;
        const double s = korvane::math::sin(w * x);
        const double rr = (2.0 * static_cast<double>(j) - span) / span;
        const double value = window.at(rr) * (s / (x * 3.141592653589793));
        prototype[j] = static_cast<float>(value);
        sum += value;
    }
    // Makes the taps sum to 1, so a constant signal keeps its level.
    const float scale = static_cast<float>(1.0 / sum);
    for (std::int32_t j = 0; j < P2; ++j)
        prototype[j] *= scale;
    float* even = r.coefficients.data();
    float* odd = even + Ap;
    for (std::int32_t i = 0; i < A; ++i)
    {
        even[i] = prototype[2 * i];
        odd[i] = prototype[2 * i + 1];
    }

    // Later stages: the 2g + 2 odd taps of a half-band filter whose centre tap is 0.5.
    for (std::int32_t k = 1; k < r.preparedPlan.stages; ++k)
    {
        const std::int32_t g = kStageG[k];
        double values[2 * 6 + 2];
        double total = 0.0;
        const double width = static_cast<double>(4 * g + 2);
        for (std::int32_t b = 0; b <= 2 * g + 1; ++b)
        {
            // Tap b sits at place 2b of 0..4g + 2, so rr runs from -1 to 1.
            const double rr = (static_cast<double>(4 * b) - width) / width;
            // The odd distance from the centre tap: for g = 3 it runs 7, 5, 3, 1, 1, 3, 5, 7. The
            // sign follows sin(pi n / 2): plus for 1 and 5, minus for 3 and 7.
            const std::int32_t n = std::abs(2 * b - 2 * g - 1);
            const double sign = ((n - 1) & 2) == 0 ? 1.0 : -1.0;
            values[b] = window.at(rr) * (sign / (static_cast<double>(n) * 3.141592653589793));
            total += values[b];
        }
        // These taps share a sum of 0.5; the centre tap supplies the other half and is applied in
        // up and down instead of being stored.
        const double stageScale = 0.5 / total;
        float* interpolation = r.coefficients.data() + r.coefficientOffset[sz(k)];
        float* decimation = r.coefficients.data() + r.coefficientOffset[sz(6 + k)];
        for (std::int32_t b = 0; b <= 2 * g + 1; ++b)
        {
            const float v = static_cast<float>(values[b] * stageScale);
            decimation[b] = v;
            // Doubling makes up for the zero samples that interpolation implies, and turns the
            // centre tap into 1.
            interpolation[b] = v + v;
        }
    }
}

void HalfbandCascade::up(HalfbandCascade& r, const float* const* in, std::int32_t channels,
                         std::int32_t frames, float* const* out)
{
    const std::int32_t count = std::min(channels, r.channels);
    if (count < 1 || frames < 1)
        return;
    const std::int32_t S = r.preparedPlan.stages;
    const std::int32_t factor = r.preparedPlan.factor;
    const std::size_t half = sz(factor / 2) * kBlock;
    const float* coefficients = r.coefficients.data();
    for (std::int32_t c = 0; c < count; ++c)
    {
        float* state = r.state.data() + sz(c) * sz(r.statePerChannel);
        std::int32_t* pos = r.positions.data() + sz(c) * sz(S) * 3;
        for (std::int32_t start = 0; start < frames; start += kBlock)
        {
            const std::int32_t n = std::min(kBlock, frames - start);
            const float* src = in[c] + start;
            std::int32_t count0 = n;
            for (std::int32_t k = 0; k < S; ++k)
            {
                // Inner stages alternate between the scratch halves, so none overwrites the input
                // it is reading; the last writes straight to the caller's buffer.
                float* dst = (k == S - 1) ? out[c] + sz(factor) * sz(start)
                                          : r.scratch.data() + sz(k % 2) * half;
                const std::int32_t length = r.branchLength[sz(k)];
                float* ring = state + r.stateOffset[sz(k)];
                std::int32_t& p = pos[k * 3];
                if (k == 0)
                {
                    const float* even = coefficients;
                    const float* odd = coefficients + length;
                    for (std::int32_t i = 0; i < count0; ++i)
                    {
                        push(ring, length, p, src[i]);
                        const float e = dotProductWide(ring + p, even, length);
                        const float o = dotProductWide(ring + p, odd, length);
                        // Each branch holds about half of the prototype's sum, so the doubling
                        // restores unit gain.
                        dst[2 * i] = e + e;
                        dst[2 * i + 1] = o + o;
                    }
                }
                else
                {
                    const float* table = coefficients + r.coefficientOffset[sz(k)];
                    const std::int32_t g = kStageG[k];
                    for (std::int32_t i = 0; i < count0; ++i)
                    {
                        push(ring, length, p, src[i]);
                        dst[2 * i] = dotProduct(ring + p, table, length);
                        // The other taps of this branch are zero and the centre is 1, so the
                        // output is simply the input from g pushes ago.
                        dst[2 * i + 1] = ring[p + g];
                    }
                }
                src = dst;
                count0 *= 2;
            }
        }
    }
}

void HalfbandCascade::down(HalfbandCascade& r, const float* const* in, std::int32_t channels,
                           std::int32_t frames, float* const* out)
{
    const std::int32_t count = std::min(channels, r.channels);
    if (count < 1 || frames < 1)
        return;
    const std::int32_t S = r.preparedPlan.stages;
    const std::int32_t factor = r.preparedPlan.factor;
    const std::size_t half = sz(factor / 2) * kBlock;
    const float* coefficients = r.coefficients.data();
    for (std::int32_t c = 0; c < count; ++c)
    {
        float* state = r.state.data() + sz(c) * sz(r.statePerChannel);
        std::int32_t* pos = r.positions.data() + sz(c) * sz(S) * 3;
        for (std::int32_t start = 0; start < frames; start += kBlock)
        {
            const std::int32_t n = std::min(kBlock, frames - start);
            const float* src = in[c] + sz(factor) * sz(start);
            for (std::int32_t k = S - 1; k >= 0; --k)
            {
                // Stage k turns n << (k + 1) samples into n << k.
                const std::int32_t outputs = n << k;
                const bool flag = r.preparedPlan.phaseFlags[sz(k)] != 0;
                std::int32_t& p = pos[k * 3 + 1];
                if (k == 0)
                {
                    float* dst = out[c] + start;
                    const std::int32_t length = r.decimationLength[0];
                    float* ring = state + r.stateOffset[6];
                    const float* prototype = coefficients + r.coefficientOffset[6];
                    for (std::int32_t i = 0; i < outputs; ++i)
                    {
                        // Both samples enter the ring whatever the flag says; it only decides
                        // after which of them the output is taken.
                        push(ring, length, p, src[2 * i]);
                        if (!flag)
                            dst[i] = dotProductWide(ring + p, prototype, length);
                        push(ring, length, p, src[2 * i + 1]);
                        if (flag)
                            dst[i] = dotProductWide(ring + p, prototype, length);
                    }
                }
                else
                {
                    // The first stage to run, k = S - 1, writes the lower half, and the following
                    // ones alternate, so source and destination differ.
                    float* dst = r.scratch.data() + (((k & 1) != (S & 1)) ? 0 : half);
                    const std::int32_t length = r.branchLength[sz(k)];
                    const std::int32_t g = kStageG[k];
                    float* ring = state + r.stateOffset[sz(6 + k)];
                    float* centre = state + r.stateOffset[sz(12 + k)];
                    std::int32_t& cp = pos[k * 3 + 2];
                    const float* table = coefficients + r.coefficientOffset[sz(6 + k)];
                    for (std::int32_t i = 0; i < outputs; ++i)
                    {
                        const float xe = src[2 * i];
                        const float xo = src[2 * i + 1];
                        if (!flag)
                        {
                            push(ring, length, p, xe);
                            // An output on the even sample needs the odd sample 2g + 1 back, which
                            // belongs to pair i - g - 1. Reading before xo is pushed finds it;
                            // pushing first would give pair i - g.
                            dst[i] = dotProduct(ring + p, table, length) + centre[cp + g];
                            push(centre, g + 1, cp, 0.5f * xo);
                        }
                        else
                        {
                            // With the output on the odd sample, the centre falls on xe of pair i
                            // - g, so the push has to precede the read.
                            push(centre, g + 1, cp, 0.5f * xe);
                            push(ring, length, p, xo);
                            dst[i] = dotProduct(ring + p, table, length) + centre[cp + g];
                        }
                    }
                    src = dst;
                }
            }
        }
    }
}

// Drops the signal history but keeps the plan and coefficients, so processing can resume without
// prepare. Scratch needs no reset, since each stage fills its part before the next reads it.
void HalfbandCascade::clear(HalfbandCascade& record)
{
    std::fill(record.state.begin(), record.state.end(), 0.0f);
    std::fill(record.positions.begin(), record.positions.end(), 0);
}

// Silences one channel while the others play on; an index out of range is ignored.
void HalfbandCascade::clearChannel(HalfbandCascade& record, std::int32_t channel)
{
    if (channel < 0 || channel >= record.channels)
        return;
    const std::size_t per = sz(record.statePerChannel);
    // The fill runs only when the vector really reaches the end of this channel's part.
    if (record.state.size() >= (sz(channel) + 1) * per)
        std::fill_n(record.state.begin() + static_cast<std::ptrdiff_t>(sz(channel) * per), per, 0.0f);
    const std::size_t stagePositions = sz(record.preparedPlan.stages) * 3;
    if (record.positions.size() >= (sz(channel) + 1) * stagePositions)
        std::fill_n(record.positions.begin() + static_cast<std::ptrdiff_t>(sz(channel) * stagePositions),
                    stagePositions, 0);
}

} // namespace korvane::dsp
