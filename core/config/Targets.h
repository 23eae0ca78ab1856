#pragma once

#include "core/config/ValueShapes.h"
#include "core/session/records/LoudnessMode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::session::config {

/** Where a target belongs. */
enum class TargetGroup : std::uint8_t { streaming = 0, delivery = 1, aggregator = 2 };
/** What kind of loudness rule a target states. */
enum class TargetClass : std::uint8_t { standard = 0, streaming = 1, other = 2 };

/** The class a target document names with `word`; other for a word it does not know. */
TargetClass targetClassNamed(std::string_view word);
/** The kind of remark a note attaches to a target. */
enum class NoteKind : std::uint8_t { measured = 0, practice = 1, noNormalisation = 2 };

/** The album loudness some targets ask for. */
struct AlbumTarget {
    double lufs = 0;
    bool desktopOnly = false;
};

/** One delivery target row. */
struct Target {
    std::string name;
    TargetGroup group = TargetGroup::streaming;
    TargetClass targetClass = TargetClass::other;
    double lufs = 0;             ///< LUFS
    double tp = 0;               ///< true-peak ceiling, dBTP
    double monoBass = 0;         ///< Hz
    double hpfFloor = 0;         ///< Hz
    std::int32_t hpfSlopeDbPerOct = 0;
    double noteLossDb = 0;
    std::int32_t sampleRate = 0; ///< Hz; 0 keeps the source's rate
    std::int32_t bitDepth = 0;
    bool noClipper = false;
    bool vinyl = false;
    bool sourceRatePass = false;
    LoudnessMode loudnessMode = LoudnessMode::manual;
    std::optional<double> lowDb;
    std::optional<AlbumTarget> album;
};

/** The editing knob of a target's loudness or true-peak ceiling. */
struct EditKnob {
    Pair domain; ///< stays 0, 0 for the loudness knob
    double from = 0;
    double to = 0;
    Pair green;
    double step = 0;
};

/** A remark attached to a target. */
struct TargetNote {
    std::string target;
    NoteKind kind = NoteKind::measured;
};

/** The bound targets document. */
struct Targets {
    std::string defaultTarget;
    std::vector<std::string> main;
    std::vector<Target> rows; ///< in written order
    EditKnob lufs;
    EditKnob tp;
    std::vector<TargetNote> notes;

    /** The first row named exactly `name` (byte for byte), or null. */
    const Target* find(std::string_view name) const;
};

} // namespace korvane::session::config
