#pragma once

#include "core/planner/EqCurve.h"
#include "core/session/records/Devices.h"
#include "core/session/records/SaturationType.h"
#include "core/text/Fact.h"
#include "core/text/Lang.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace korvane::session {

/** How a Kit operation ended. */
enum class KitStatus : std::uint8_t {
    ok = 0,
    /** An argument is out of range, malformed or names no control. */
    invalid = 1,
    /** The caller's output span is too small. */
    tooSmall = 2,
    /** The calling thread's floating-point environment is unfit; nothing was done. */
    environment = 3,
};

/** A rendered fact: its byte size (the size needed after tooSmall). */
struct KitText {
    KitStatus status = KitStatus::ok;
    std::uint64_t size = 0;
};

/** A control's knob travel. */
struct KitTravel {
    KitStatus status = KitStatus::ok;
    double from = 0.0;
    double to = 0.0;
    /** 0 for a continuous control. */
    double step = 0.0;
};

/** A position or a value of a control. */
struct KitValue {
    KitStatus status = KitStatus::ok;
    double value = 0.0;
};

/** What a typed control value comes to. */
enum class KitVerdict : std::uint8_t {
    accepted = 0,
    unreadable = 1,
    refused = 2,
};

struct KitParse {
    KitStatus status = KitStatus::ok;
    /** unreadable whenever the status is not ok. */
    KitVerdict verdict = KitVerdict::unreadable;
    double value = 0.0;
};

/** How far a value lies outside its control's comfort window. */
struct KitHeat {
    KitStatus status = KitStatus::ok;
    /** The control has a comfort window. */
    bool known = false;
    /** 0 inside the window, 1 at or beyond the warning limit. */
    double amount = 0.0;
    /** -1 below the window, 0 inside, +1 above. */
    std::int8_t side = 0;
};

/** The mono-bass zones of clubs and vinyl, Hz. */
struct KitZones {
    KitStatus status = KitStatus::ok;
    double clubFromHz = 0.0;
    double clubToHz = 0.0;
    double vinylFromHz = 0.0;
    double vinylToHz = 0.0;
};

/** The equaliser devices' values as a client holds them. */
struct KitEq {
    HpfFields<Value> hpf{};
    TiltFields<Value> tilt{};
    LowFields<Value> low{};
    BandsFields<Value> bands{};
};

struct KitEqCurve {
    KitStatus status = KitStatus::ok;
    EqFinding finding{};
};

/** A curve written into the caller's span: the points written or counted. */
struct KitCurve {
    KitStatus status = KitStatus::ok;
    std::uint64_t count = 0;
};

/**
    The core's stateless facade for clients that draw the mastering controls and show the core's
    sentences without a Session. It reads only the built-in rules and the compiled-in catalogue,
    checks every argument before any core function runs, allocates nothing and answers every
    call with a status; on any status but ok nothing is written.
*/
class Kit {
public:
    /** Renders a fact given as JSON ({"FactId": n, "args": [...]}) in `lang` into `out`.
        tooSmall gives the size needed and writes nothing. */
    static KitText text(std::string_view json, text::Lang lang, std::span<char> out);

    /** The knob travel of the control `term`; invalid for a term without a knob. */
    static KitTravel travel(text::Term term);

    /** The knob position, 0..1, of `value` on the control's linear travel. */
    static KitValue position(text::Term term, double value);

    /** The value at knob position `position` (clamped to 0..1), on the control's grid when it
        has a step. */
    static KitValue valueAt(text::Term term, double position);

    /** Reads a value typed in `lang` for the control: a number of a control whose travel ends
        at or below 0 typed without a sign is taken as negative; a stepped control snaps to its
        grid; the control's domain decides (`sampleRate` for the high-pass cutoff). */
    static KitParse parse(std::string_view text, text::Lang lang, text::Term term, unsigned sampleRate);

    /** How far `value` lies outside the control's comfort window. */
    static KitHeat heat(text::Term term, double value);

    static KitZones monoZones();

    /** 1 when `hz` lies in the club zone, 2 in the vinyl zone, 3 in both; no environment check. */
    static unsigned monoZonesAt(double hz);

    /** The 128-point response of the equaliser the core would build from `eq` at `sampleRate`,
        into the first 128 points, with its finding. */
    static KitEqCurve eqCurve(const KitEq& eq, double sampleRate, std::span<EqPoint> points);

    /** The saturation transfer of 129 points from -1 to +1, as x, y pairs. */
    static KitCurve saturationCurve(SaturationType type, double driveDb, double mix, std::span<double> out);

    /** The points of a measured low-end spectrum between `lowHz` and `highHz`, as frequency and
        level (dB) pairs; fewer than two points in the band write nothing. */
    static KitCurve lowEndCurve(std::span<const double> hz, std::span<const double> power, double lowHz,
                                double highHz, std::span<double> out);
};

} // namespace korvane::session
