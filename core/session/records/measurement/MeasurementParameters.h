#pragma once

#include "core/analysis/BandCrestParams.h"
#include "core/analysis/ForensicsParameters.h"
#include "core/analysis/HumParameters.h"
#include "core/analysis/LoudnessMeasurementParameters.h"
#include "core/analysis/LowEndParams.h"
#include "core/analysis/StereoBandBurstsParams.h"
#include "core/tempo/TempoParameters.h"

#include <cstdint>

namespace korvane::session::detail {

/** The parameters of every analyser of one source, as MeasurementPlan::parametersFor derives
    them from the source and the engine rules. Their field order is the order of the key. */
struct MeasurementParameters
{
    /** Frames per block of the first stage's loudness measurement. */
    std::int32_t blockFrames = 1024;
    /** Clip runs kept: at most 65,536 and the source's samples. */
    std::int32_t clipRunCapacity = 65536;
    /** Columns of the stereo analyser. */
    std::int32_t stereoColumns = 1200;
    /** Enters only the key. */
    std::int32_t reservedColumns = 1200;
    /** Enters only the key. */
    std::int32_t reservedMode = 0;
    analysis::LoudnessMeasurementParameters loudnessMeasurement;
    /** The low end at the engine's crossover; its fftHop and hopCapacity are the transform hop
        and the block capacity (10 ms blocks kept). */
    analysis::LowEndParams lowEnd;
    /** The low end at the infra-low crossover. */
    analysis::LowEndParams infraLow;
    /** The low end at a fixed 150 Hz crossover. */
    analysis::LowEndParams lowEnd150;
    analysis::ForensicsParameters forensics;
    analysis::StereoBandBurstsParams bursts;
    analysis::BandCrestParams crest;
    analysis::HumParameters hum;
    tempo::TempoParameters tempo;
};

} // namespace korvane::session::detail
