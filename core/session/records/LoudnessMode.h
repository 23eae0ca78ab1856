#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace korvane::session {

/** The loudness landing modes a target row can name; manual means none. Within each family
    the characters follow as clean, dense, extreme, nuke. */
enum class LoudnessMode : std::uint8_t {
    manual = 0,
    maxClean = 1,
    maxDense = 2,
    maxExtreme = 3,
    maxNuke = 4,
    curveClean = 5,
    curveDense = 6,
    curveExtreme = 7,
    curveNuke = 8,
    curve3Clean = 9,
    curve3Dense = 10,
    curve3Extreme = 11,
    curve3Nuke = 12,
    curve4Clean = 13,
    curve4Dense = 14,
    curve4Extreme = 15,
    curve4Nuke = 16,
};

/** Questions about a loudness mode. Every test is made on the byte, so a value above 16
    belongs to no family and is its own twin. */
struct LoudnessModes {
    /** The keyword of each mode, in value order, as documents and project files write it. */
    static constexpr std::array<std::string_view, 17> kKeywords = {
        "manual",      "maxClean",     "maxDense",      "maxExtreme",  "maxNuke",     "curveClean",
        "curveDense",  "curveExtreme", "curveNuke",     "curve3Clean", "curve3Dense", "curve3Extreme",
        "curve3Nuke",  "curve4Clean",  "curve4Dense",   "curve4Extreme", "curve4Nuke",
    };

    /** True for the four max modes (1 to 4). */
    static constexpr bool isMaxMode(LoudnessMode m) { return byte(m) >= 1 && byte(m) <= 4; }
    /** True for 5 to 16: the curve, curve3 and curve4 families together. Code that must tell
        the families apart asks isCurve4Mode first, then isCurve3Mode. */
    static constexpr bool isCurveMode(LoudnessMode m) { return byte(m) >= 5 && byte(m) <= 16; }
    /** True for the four curve3 modes (9 to 12). */
    static constexpr bool isCurve3Mode(LoudnessMode m) { return byte(m) >= 9 && byte(m) <= 12; }
    /** True for the four curve4 modes (13 to 16). */
    static constexpr bool isCurve4Mode(LoudnessMode m) { return byte(m) >= 13 && byte(m) <= 16; }

    /** The max mode that stands in for a mode wherever a max-mode setting is needed: every
        curve4 mode borrows maxExtreme, a curve3 or curve mode the max mode of its character,
        and every other value is its own twin. */
    static constexpr LoudnessMode twinOf(LoudnessMode m)
    {
        if (isCurve4Mode(m))
            return LoudnessMode::maxExtreme;
        if (isCurve3Mode(m))
            return static_cast<LoudnessMode>(byte(m) - 8);
        if (isCurveMode(m))
            return static_cast<LoudnessMode>(byte(m) - 4);
        return m;
    }

    /** The mode a target row's "loudnessMode" text names: one of the sixteen keywords of
        values 1..16, exactly and case-sensitively; any other text is manual. */
    static constexpr LoudnessMode ofTargetKeyword(std::string_view word)
    {
        for (std::uint8_t v = 1; v < kKeywords.size(); ++v)
            if (kKeywords[v] == word)
                return static_cast<LoudnessMode>(v);
        return LoudnessMode::manual;
    }

    /** The mode a project file's text names, "manual" included; false for any other text. */
    static constexpr bool ofProjectKeyword(std::string_view word, LoudnessMode* out)
    {
        for (std::uint8_t v = 0; v < kKeywords.size(); ++v) {
            if (kKeywords[v] == word) {
                *out = static_cast<LoudnessMode>(v);
                return true;
            }
        }
        return false;
    }

    /** The keyword written for a mode; "manual" for 0 and for every value above 16. */
    static constexpr std::string_view keyword(LoudnessMode m)
    {
        return byte(m) < kKeywords.size() ? kKeywords[byte(m)] : kKeywords[0];
    }

private:
    static constexpr std::uint8_t byte(LoudnessMode m) { return static_cast<std::uint8_t>(m); }
};

} // namespace korvane::session
