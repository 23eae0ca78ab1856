#pragma once

#include "core/config/ObservationRules.h"
#include "core/config/ValueShapes.h"

#include <cstdint>
#include <string>

namespace korvane::session::config {

/** Filter shape of an equaliser band device. */
enum class BandType : std::uint8_t { bell = 0, highShelf = 1 };

/**
    The engine rules: every section of the engine document bound into a nested
    record, each member named after its document key, in the order of the
    document's sections. Sections whose members are not listed yet are checked
    for presence by the binder and keep their initial values.
*/
struct Engine {
    /** The `[input]` section. */
    struct Input {
        double referenceLufs = 0;
        struct Quiet {
            double warningLufs = 0;
            double gainOnlyLufs = 0;
        } quiet;
        double shortSeconds = 0;
    };
    struct Landing {};
    struct Limiter {};
    struct LowEnd {};
    struct Hpf {};
    /** The `[monoBass]` section. */
    struct MonoBass {
        /** Allowed mono-bass frequencies, Hz; also bounds the target rows. */
        Pair frequencyDomain;
    };
    struct Compressor {};
    struct Glue {};
    struct Saturation {};
    /** The `[tilt]` device; hz comes from the bands document. */
    struct Tilt {
        Pair domain;
        std::int32_t band = 0;
        double hz = 0;
        Pair normal;
        Pair hard;
        double step = 0;
    };
    /** The `[low]` shelf device; hz and q come from the bands document. */
    struct Low {
        Pair domain;
        std::int32_t band = 0;
        double hz = 0;
        double q = 0;
        Pair normal;
        Pair hard;
        double step = 0;
    };
    /** One band device of `[bands]`; type, hz and q come from the bands document. */
    struct Band {
        std::int32_t band = 0;
        BandType type = BandType::bell;
        double hz = 0;
        double q = 0;
        Pair domain;
        Pair normal;
        Pair hard;
        double step = 0;
    };
    /** The five band devices. */
    struct Bands {
        Band body;
        Band mud;
        Band forward;
        Band brightness;
        Band air;
    };
    /** The `[eq]` section. */
    struct Eq {
        struct Curve {
            double warnDb = 0;
            double scaleDb = 0;
            double fieldDb = 0;
        } curve;
    };
    struct Chain {};
    struct Stages {};
    struct Dither {};
    struct MasteredDelivery {};
    struct DeEsser {};
    struct StereoBursts {};
    struct Crest {};
    struct Cost {};
    struct Progress {};
    struct BlindTest {};

    std::string defaults;
    Input input;
    Landing landing;
    Limiter limiter;
    LowEnd lowEnd;
    Hpf hpf;
    MonoBass monoBass;
    Compressor compressor;
    Glue glue;
    Saturation saturation;
    Tilt tilt;
    Low low;
    Bands bands;
    Eq eq;
    Chain chain;
    Stages stages;
    Dither dither;
    MasteredDelivery masteredDelivery;
    DeEsser deEsser;
    StereoBursts stereoBursts;
    ObservationRules observations;
    Crest crest;
    Cost cost;
    Progress progress;
    BlindTest blindTest;
};

} // namespace korvane::session::config
