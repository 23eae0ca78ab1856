#pragma once

#include <cstdint>

namespace korvane::session::detail {

/** Whether a master's chain meets the vinyl medium's needs, and the quiet-input note. */
struct VinylCheck {
    bool vinyl = false;
    /** Vinyl target and nothing departs. */
    bool ready = false;
    /** 0 when mono bass is off. */
    double monoBassHz = 0;
    /** 0 when the equaliser or its high-pass band is off. */
    double highPassHz = 0;
    bool quietInput = false;
    double sourceLufs = 0;
    bool foldDeparts = false;
    bool highPassDeparts = false;
    bool ceilingDeparts = false;
    bool needlesDepart = false;
    double monoBassWidth = 0;
    std::int32_t highPassSlope = 0;
    double ceilingDbTp = 0;
    double needlesDb = 0;
    double needMonoBassHz = 0;
    double maxLowWidth = 0;
    double needHighPassHz = 0;
    double needCeilingDbTp = 0;
    std::int32_t needSlope = 0;
    bool present = false;
};

} // namespace korvane::session::detail
