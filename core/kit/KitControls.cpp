// The Kit's controls: knob travels, positions, typed values, comfort heat and mono-bass zones.
#include "core/kit/Kit.h"

#include "core/planner/Readings.h"
#include "core/planner/Rules.h"
#include "core/numbers/FloatingPointEnvironment.h"
#include "core/text/Terms.h"
#include "core/text/Text.h"
#include "core/toml/Decimal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace korvane::session {

namespace {

using detail::Knob;
using detail::Rules;
using toml::embedded::View;
namespace terms = text::terms;

// The node kind that pairAt compares with View::kind() to tell [a, b] from {min, max}; it has to
// agree with the numbering of the View.
constexpr std::uint8_t kArray = 4;

/** Where a control's comfort window and warning limits are written. */
enum class ComfortForm : std::uint8_t {
    none,
    /** Four keys low, high, warningLow, warningHigh (with a suffix such as "Hz"). */
    keys,
    /** Two pairs: the window and the warning limits, each [a, b] or {min, max}. */
    pairs,
    /** The target loudness edit: its green pair within its from and to. */
    targetEdit,
};

// Ties a term to its knob and to the place of its comfort window in the documents.
struct Control {
    text::Term term;
    // A member pointer keeps the table constexpr, while the knob itself is read from the Rules
    // that each call fetches.
    Knob Rules::*knob;
    ComfortForm form;
    /** keys: the table's path; pairs: the device's table; targetEdit: the edit's key. */
    const char* path[2];
    /** keys: the suffix of the four keys. */
    const char* suffix;
};

// controlOf takes the first match, so a term should have one row. The suffix is "" rather than
// null where unused, because comfortOf builds a string_view from it. The high-pass slope has no
// row, as it has no knob; parse handles it apart.
constexpr Control kControls[] = {
    {terms::fieldTargetLufs, &Rules::targetLufs, ComfortForm::targetEdit, {"lufs", nullptr}, ""},
    {terms::fieldTargetTp, &Rules::targetTp, ComfortForm::targetEdit, {"tp", nullptr}, ""},
    {terms::fieldHpfFq, &Rules::hpfFq, ComfortForm::keys, {"hpf", "comfort"}, "Hz"},
    {terms::fieldMonoBassFq, &Rules::monoBassFq, ComfortForm::keys, {"monoBass", "comfort"}, "Hz"},
    {terms::fieldMonoBassWidth, &Rules::monoBassWidth, ComfortForm::none, {nullptr, nullptr}, ""},
    {terms::fieldGlueUpToDb, &Rules::glueUpToDb, ComfortForm::keys, {"glue", "comfort"}, ""},
    {terms::fieldSaturationDrive, &Rules::saturationDrive, ComfortForm::keys, {"saturation", "driveComfort"}, ""},
    {terms::fieldSaturationMix, &Rules::saturationMix, ComfortForm::none, {nullptr, nullptr}, ""},
    {terms::fieldTiltDb, &Rules::tiltDb, ComfortForm::pairs, {"tilt", nullptr}, ""},
    {terms::fieldLimiterNeedlesDb, &Rules::limiterNeedlesDb, ComfortForm::none, {nullptr, nullptr}, ""},
    {terms::fieldLowDb, &Rules::lowDb, ComfortForm::pairs, {"low", nullptr}, ""},
    {terms::fieldBandsBody, &Rules::bandsBody, ComfortForm::pairs, {"bands", "body"}, ""},
    {terms::fieldBandsMud, &Rules::bandsMud, ComfortForm::pairs, {"bands", "mud"}, ""},
    {terms::fieldBandsForward, &Rules::bandsForward, ComfortForm::pairs, {"bands", "forward"}, ""},
    {terms::fieldBandsBrightness, &Rules::bandsBrightness, ComfortForm::pairs, {"bands", "brightness"}, ""},
    {terms::fieldBandsAir, &Rules::bandsAir, ComfortForm::pairs, {"bands", "air"}, ""},
    {terms::fieldGlueMix, &Rules::glueMix, ComfortForm::keys, {"glue", "mixComfort"}, ""},
    {terms::fieldGlueThresholdDb, &Rules::glueThresholdDb, ComfortForm::keys, {"glue", "thresholdDbComfort"}, ""},
    {terms::fieldGlueRatio, &Rules::glueRatio, ComfortForm::keys, {"glue", "ratioComfort"}, ""},
    {terms::fieldGlueKneeDb, &Rules::glueKneeDb, ComfortForm::keys, {"glue", "kneeDbComfort"}, ""},
    {terms::fieldGlueAttackMs, &Rules::glueAttackMs, ComfortForm::keys, {"glue", "attackMsComfort"}, ""},
    {terms::fieldGlueReleaseMs, &Rules::glueReleaseMs, ComfortForm::keys, {"glue", "releaseMsComfort"}, ""},
    {terms::fieldLimiterReleaseMs, &Rules::limiterReleaseMs, ComfortForm::keys, {"limiter", "releaseMsComfort"}, ""},
    {terms::fieldLimiterLookaheadMs, &Rules::limiterLookaheadMs, ComfortForm::keys,
     {"limiter", "lookaheadMsComfort"}, ""},
};

const Control* controlOf(text::Term term)
{
    for (const Control& c : kControls)
        if (c.term == term)
            return &c;
    // Null means no knob; the callers answer invalid, except parse, which lets the slope through.
    return nullptr;
}

bool unfit()
{
    return detail::floatingPointEnvironmentUnfit();
}

/** An exact decimal as a mantissa at a number of places, for the grid arithmetic. */
struct Scaled {
    std::int64_t mantissa = 0;
    int places = 0;
};

constexpr std::int64_t kScaleLimit = 922337203685477580; // about 9.2e17: ten times it still fits

/** Brings `d` to `places` decimal places; false when the mantissa would pass the limit. */
bool toPlaces(const toml::Decimal& d, int places, std::int64_t& out)
{
    // A negative zero counts as plain 0 in the grid arithmetic.
    std::int64_t m = d.negativeZero ? 0 : d.mantissa;
    // 1.5 is mantissa 15 at scale 1, and at three places becomes 1500. Digits are never dropped: a
    // scale already above places leaves the mantissa unscaled, so callers pass the largest scale
    // involved.
    for (int i = d.scale; i < places; ++i) {
        // Tested before the multiplication, since signed overflow would be undefined.
        if (m > kScaleLimit || m < -kScaleLimit)
            return false;
        m *= 10;
    }
    out = m;
    return true;
}

/** The decimal of a mantissa at `places`, trailing zero places removed (one kept); nothing when
    it needs more than nine places or its mantissa passes 2^53. */
std::optional<toml::Decimal> trimmed(std::int64_t mantissa, int places)
{
    // 250 at two places becomes 25 at one, which is 2.5.
    while (places > 1 && mantissa % 10 == 0) {
        mantissa /= 10;
        --places;
    }
    // A whole number gets its one place here: 7 at no places becomes 70 at one.
    if (places < 1) {
        mantissa *= 10;
        places = 1;
    }
    if (places > toml::Decimal::kMaxScale || std::llabs(mantissa) > toml::Decimal::kMantissaLimit)
        return std::nullopt;
    toml::Decimal d;
    d.mantissa = mantissa;
    d.scale = static_cast<std::uint8_t>(places);
    return d;
}

bool isZeroStep(const toml::Decimal& step)
{
    return step.mantissa == 0;
}

double notNegativeZero(double x)
{
    // -0.0 compares equal to 0.0, so both come out as plain 0.0 and no client shows "-0". A NaN
    // passes through.
    return x == 0.0 ? 0.0 : x;
}

/** The two numbers of a window written [a, b] or {min, max}. */
void pairAt(View node, double& a, double& b)
{
    if (node.kind() == kArray) {
        a = detail::numberAt(node.child(0));
        b = detail::numberAt(node.child(1));
    } else {
        a = detail::numberAt(node.find("min"));
        b = detail::numberAt(node.find("max"));
    }
}

// The common shape that heat works with, whichever form the documents use. All four stay 0 for
// ComfortForm::none, which heat answers before it gets here.
struct Comfort {
    double low = 0.0;
    double high = 0.0;
    double warningLow = 0.0;
    double warningHigh = 0.0;
};

Comfort comfortOf(const Rules& rules, const Control& c)
{
    Comfort w;
    switch (c.form) {
    case ComfortForm::keys: {
        const View table = rules.engine.find(c.path[0]).find(c.path[1]);
        const std::string_view suffix = c.suffix;
        const auto key = [&](std::string_view base) {
            // Joins base and suffix on the stack, such as "lowHz". The longest name today,
            // "warningHighHz", takes 13 of the 32 characters; a new suffix must fit as well. The
            // view carries its length, so no terminator is needed.
            char name[32] = {};
            std::size_t n = 0;
            for (const char ch : base)
                name[n++] = ch;
            for (const char ch : suffix)
                name[n++] = ch;
            return detail::numberAt(table.find(std::string_view(name, n)));
        };
        w.low = key("low");
        w.high = key("high");
        w.warningLow = key("warningLow");
        w.warningHigh = key("warningHigh");
        break;
    }
    case ComfortForm::pairs: {
        View table = rules.engine.find(c.path[0]);
        // Each band has a table of its own inside "bands", while tilt and low hold their pairs
        // directly.
        if (c.path[1] != nullptr)
            table = table.find(c.path[1]);
        pairAt(table.find("normal"), w.low, w.high);
        pairAt(table.find("hard"), w.warningLow, w.warningHigh);
        break;
    }
    case ComfortForm::targetEdit: {
        const View edit = rules.targets.find("edit").find(c.path[0]);
        pairAt(edit.find("green"), w.low, w.high);
        // A target has no separate warning limits, so the ends of its edit range serve as such and
        // heat reaches 1 there.
        w.warningLow = detail::numberAt(edit.find("from"));
        w.warningHigh = detail::numberAt(edit.find("to"));
        break;
    }
    case ComfortForm::none:
        break;
    }
    return w;
}

double zoneLimit(const Rules& rules, const char* zone, const char* key)
{
    return detail::numberAt(rules.engine.find("monoBass").find("zones").find(zone).find(key));
}

} // namespace

KitTravel Kit::travel(text::Term term)
{
    if (unfit())
        return {KitStatus::environment};
    const Control* c = controlOf(term);
    if (c == nullptr)
        return {KitStatus::invalid};
    const Rules rules = detail::rules();
    const Knob& k = rules.*(c->knob);
    // The exact decimals become doubles at this last step; a zero step marks a continuous control.
    return {KitStatus::ok, k.from.toDouble(), k.to.toDouble(), k.step.toDouble()};
}

KitValue Kit::position(text::Term term, double value)
{
    if (unfit())
        return {KitStatus::environment};
    const Control* c = controlOf(term);
    if (c == nullptr || !std::isfinite(value))
        return {KitStatus::invalid};
    const Rules rules = detail::rules();
    const Knob& k = rules.*(c->knob);
    const double from = k.from.toDouble();
    const double to = k.to.toDouble();
    // Equal ends would divide by zero below, so a knob without travel stands at 0.
    if (!(from != to))
        return {KitStatus::ok, 0.0};
    // On a travel from -6 to 0, a value of -4.5 gives 1.5 / 6 = 0.25. Values beyond the travel are
    // held at its ends, not refused.
    double p = (value - from) / (to - from);
    if (p < 0.0)
        p = 0.0;
    if (p > 1.0)
        p = 1.0;
    return {KitStatus::ok, p};
}

// A continuous control interpolates in doubles; a stepped one counts whole steps in integers, so
// its values are exact grid decimals and not sums of rounded doubles.
KitValue Kit::valueAt(text::Term term, double position)
{
    if (unfit())
        return {KitStatus::environment};
    const Control* c = controlOf(term);
    if (c == nullptr || !std::isfinite(position))
        return {KitStatus::invalid};
    const double p = position < 0.0 ? 0.0 : position > 1.0 ? 1.0 : position;
    const Rules rules = detail::rules();
    const Knob& k = rules.*(c->knob);
    if (isZeroStep(k.step)) {
        const double from = k.from.toDouble();
        const double to = k.to.toDouble();
        // Written as a negation so that a NaN end is refused as well as a reversed travel.
        if (!(from <= to))
            return {KitStatus::invalid};
        return {KitStatus::ok, notNegativeZero(from + (to - from) * p)};
    }
    // The finest scale of the three lets every number be brought over without losing digits.
    const int places = std::max({int{k.from.scale}, int{k.to.scale}, int{k.step.scale}});
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::int64_t step = 0;
    // A step below 1 would divide by zero or run backwards in the count below.
    if (!toPlaces(k.from, places, from) || !toPlaces(k.to, places, to) || !toPlaces(k.step, places, step)
        || step < 1 || to < from)
        return {KitStatus::invalid};
    // Whole steps that fit, counted from `from`. With 0 to 1.0 by 0.3 that is 10 / 3 = 3, so the
    // highest value is 0.9 and not 1.0.
    const std::int64_t n = (to - from) / step;
    // Rounds to the nearest step, halves upwards: 3 steps at position 0.5 give floor(1.5 + 0.5) =
    // 2, hence 0.6.
    const double k2 = std::floor(static_cast<double>(n) * p + 0.5);
    // The cap is compared as double before the cast, so rounding of a large count cannot lead past
    // the last step.
    const std::int64_t steps = k2 >= static_cast<double>(n) ? n : static_cast<std::int64_t>(k2);
    const std::optional<toml::Decimal> d = trimmed(from + step * steps, places);
    if (!d)
        return {KitStatus::invalid};
    return {KitStatus::ok, notNegativeZero(d->toDouble())};
}

// Works in a fixed order: read the number, settle its sign, snap it to the grid, then ask the
// domain. Unreadable and refused are verdicts under an ok status; invalid is kept for a bad
// language or term.
KitParse Kit::parse(std::string_view typed, text::Lang lang, text::Term term, unsigned sampleRate)
{
    KitParse refused{KitStatus::ok, KitVerdict::refused, 0.0};
    if (unfit())
        return {KitStatus::environment};
    if (static_cast<std::size_t>(lang) >= text::kLangCount)
        return {KitStatus::invalid};
    const Control* c = controlOf(term);
    if (c == nullptr && term != terms::fieldHpfSlope)
        return {KitStatus::invalid};
    const std::optional<double> read = text::Text::parse(typed, lang);
    if (!read)
        return {KitStatus::ok, KitVerdict::unreadable, 0.0};
    const Rules rules = detail::rules();
    double number = *read;

    if (c == nullptr) {
        // The whole-number and size tests come first because casting a double outside the int
        // range is undefined. Infinity passes the first test and fails the second; NaN fails the
        // first.
        if (number != std::trunc(number) || !(std::fabs(number) < 2147483648.0)
            || !rules.slope(static_cast<int>(number)))
            return refused;
        return {KitStatus::ok, KitVerdict::accepted, notNegativeZero(number)};
    }

    const Knob& k = rules.*(c->knob);
    // The parsed number does not tell whether a sign was typed, so the text is looked at again
    // past its leading spaces.
    std::size_t at = 0;
    while (at < typed.size() && typed[at] == ' ')
        ++at;
    const std::string_view rest = typed.substr(at);
    // The three bytes are the UTF-8 form of the minus sign U+2212.
    const bool signed_ = !rest.empty() && (rest[0] == '+' || rest[0] == '-' || rest.starts_with("\xE2\x88\x92"));
    // On a travel ending at or below 0, "14" is read as -14, while "+14" stays positive and is
    // left to the domain check.
    if (!signed_ && !(k.to.mantissa > 0))
        number = -number;

    const std::optional<toml::Decimal> exact = toml::Decimal::fromDouble(number);
    if (!exact)
        return refused;
    toml::Decimal value = *exact;
    if (!isZeroStep(k.step)) {
        // The typed value's own scale counts too, so digits finer than the grid still decide the
        // rounding: 0.26 on a 0.1 grid is worked as 26 by 10.
        const int places = std::max({int{value.scale}, int{k.from.scale}, int{k.step.scale}});
        std::int64_t v = 0;
        std::int64_t from = 0;
        std::int64_t step = 0;
        if (!toPlaces(value, places, v) || !toPlaces(k.from, places, from) || !toPlaces(k.step, places, step))
            return refused;
        // With both magnitudes below 2^62, the difference v - from cannot overflow.
        constexpr std::int64_t kLimit = std::int64_t{1} << 62;
        if (step < 1 || v >= kLimit || v <= -kLimit || from >= kLimit || from <= -kLimit)
            return refused;
        const std::int64_t d = v - from;
        std::int64_t steps = d / step;
        std::int64_t r = d - steps * step;
        // Integer division cuts towards zero, so a negative remainder is moved down a step: -7 by
        // 5 gives -1 and -2, then -2 and 3. After this r lies in 0 to step - 1.
        if (r < 0) {
            r += step;
            --steps;
        }
        // Takes the nearer grid point, and a tie goes away from zero. With from 0 and step 0.5,
        // 0.25 becomes 0.5 and -0.25 becomes -0.5.
        if (r > step - r || (r == step - r && v > 0))
            ++steps;
        const std::optional<toml::Decimal> snapped = trimmed(from + steps * step, places);
        if (!snapped)
            return refused;
        value = *snapped;
    }
    double result = value.toDouble();
    if (std::isnan(result) || result == 0.0)
        result = 0.0;
    // Asked after snapping, so the verdict holds for the value handed back. A value outside the
    // domain is refused, not moved to its edge.
    if (!k.accepts(result, sampleRate))
        return refused;
    return {KitStatus::ok, KitVerdict::accepted, result};
}

KitHeat Kit::heat(text::Term term, double value)
{
    if (unfit())
        return {KitStatus::environment};
    const Control* c = controlOf(term);
    if (c == nullptr || !std::isfinite(value))
        return {KitStatus::invalid};
    // A control without a window is no error: the status is ok and known is false.
    if (c->form == ComfortForm::none)
        return {KitStatus::ok, false, 0.0, 0};
    const Rules rules = detail::rules();
    const Comfort w = comfortOf(rules, *c);
    KitHeat h{KitStatus::ok, true, 0.0, 0};
    if (value < w.low) {
        h.side = -1;
        // With a window from 30 and a warning limit of 20, a value of 25 gives 5 / 10 = 0.5.
        const double ratio = (w.low - value) / (w.low - w.warningLow);
        // If the warning limit does not lie outside the window, the ratio has no meaning and any
        // value past the edge counts as full heat. The upper side follows the same rule.
        h.amount = w.low > w.warningLow && ratio < 1.0 ? ratio : 1.0;
    } else if (value > w.high) {
        h.side = 1;
        const double ratio = (value - w.high) / (w.warningHigh - w.high);
        h.amount = w.warningHigh > w.high && ratio < 1.0 ? ratio : 1.0;
    }
    return h;
}

KitZones Kit::monoZones()
{
    if (unfit())
        return {KitStatus::environment};
    const Rules rules = detail::rules();
    return {KitStatus::ok, zoneLimit(rules, "club", "fromHz"), zoneLimit(rules, "club", "toHz"),
            zoneLimit(rules, "vinyl", "fromHz"), zoneLimit(rules, "vinyl", "toHz")};
}

// Bit 1 stands for club and bit 2 for vinyl. Both ends of a zone belong to it, and a NaN frequency
// fails each comparison and gives 0.
unsigned Kit::monoZonesAt(double hz)
{
    const Rules& rules = detail::rules();
    unsigned mask = 0;
    if (zoneLimit(rules, "club", "fromHz") <= hz && hz <= zoneLimit(rules, "club", "toHz"))
        mask |= 1;
    if (zoneLimit(rules, "vinyl", "fromHz") <= hz && hz <= zoneLimit(rules, "vinyl", "toHz"))
        mask |= 2;
    return mask;
}

} // namespace korvane::session
