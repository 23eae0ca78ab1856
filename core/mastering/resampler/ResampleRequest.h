#pragma once

namespace korvane::mastering {

/** What a sample-rate conversion is asked to do. */
struct ResampleRequest
{
    /** Rate of the audio pushed in, Hz (integral, 8000..3000000). */
    double inputRate = 0.0;
    /** Rate of the audio produced, Hz (integral, 8000..3000000). */
    double outputRate = 0.0;
    /** Pass-band edge as a fraction of the lower of the two Nyquist frequencies, in (0, 1). */
    double passFraction = 0.0;
    /** Stop-band attenuation in dB, 20..300. */
    double attenuationDb = 0.0;
};

} // namespace korvane::mastering
