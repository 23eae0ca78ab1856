#pragma once

namespace korvane::dsp {

/** The Kaiser window of the oversampler designs, evaluated in double with a fixed power series
    so that the designed coefficients are the same bits everywhere. */
class KaiserWindow
{
public:
    /** Prepares the window for the shape parameter beta (9 or 9.5 in the oversamplers). */
    explicit KaiserWindow(double beta);

    /** The window at normalised position r in -1..1: I0(beta sqrt(max(1 - r r, 0))) / I0(beta). */
    double at(double r) const;

    /** I0(beta s) by its power series in y = (beta s)^2 / 4, stopping once a term falls below
        1e-17 of the sum or after 63 terms. */
    static double besselI0(double beta, double s);

private:
    double beta;
    double i0OfBeta;
};

} // namespace korvane::dsp
