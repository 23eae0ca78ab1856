#pragma once

#include <cstddef>
#include <span>

namespace korvane::session::detail {

/** One digital section with a0 = 1: H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
    The default is the identity; a first-order section has b2 = a2 = 0. */
struct BandSection {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

/** Which end of the spectrum a shelf moves. */
enum class ShelfKind : unsigned char {
    low = 0,
    high = 1,
};

/** The least and the greatest value of a function over an interval. */
struct ValueRange {
    double least = 0.0;
    double greatest = 0.0;
};

/** The five terms of the fallback shelf design. */
struct FallbackTerms {
    double f0 = 0.0;
    double f1 = 0.0;
    double f2 = 0.0;
    double f3 = 0.0;
    double f4 = 0.0;
};

/** A peaking bell of linear gain `gain` at `hz`: gain 1 at 0 Hz and exactly `gain` at `hz`,
    its poles those of the analogue prototype. A cut is the exact inverse of the boost. */
BandSection bellSection(double hz, double rate, double q, double gain);

/** A pole-matched shelf of linear gain `gain`; it falls back to the fitted shelf where the
    matched section strays too far from the analogue prototype. */
BandSection shelfSection(ShelfKind kind, double hz, double rate, double gain, double q);

/** Fitted high shelf: 1 at 0 Hz, `gain` at `hz`, gain squared at the top (magnitudes). */
BandSection highShelfFallback(double hz, double rate, double gain);

/** Fitted low shelf: `gain` at 0 Hz, 1 at the top. */
BandSection lowShelfFallback(double hz, double rate, double gain);

/** First-order low shelf: `gain` at 0 Hz, 1 at the top, its square root at `hz`. */
BandSection lowShelfFirstOrder(double hz, double rate, double gain);

/** First-order high shelf: 1 at 0 Hz, `gain` at the top, its square root at `hz`. */
BandSection highShelfFirstOrder(double hz, double rate, double gain);

/** Appends the sections of a Butterworth high-pass of `slopeDbPerOct` (order slope / 6) at `hz`
    to `store` from index `count` on, and advances `count`. Sections that would not fit in the
    store are dropped. */
void highPassSections(int slopeDbPerOct, double hz, double rate, std::span<BandSection> store, std::size_t& count);

/** The fallback shelf's terms for a high shelf of top gain `x` at `n` (a fraction of Nyquist). */
FallbackTerms fallbackShelfTerms(double n, double x);

/** The least and greatest of (a x^2 + b x + c) / (d x^2 + e x + f) over [lo, hi]; `hi` may be
    +infinity. An empty interval gives least 1e300 and greatest -1e300. */
ValueRange ratioRange(double a, double b, double c, double d, double e, double f, double lo, double hi);

} // namespace korvane::session::detail
