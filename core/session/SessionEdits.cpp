/*
 * Checks and stores the edits a user makes by hand to the target and the devices. The check
 * methods change nothing and return a verdict with the first failing field and, where they apply,
 * the refused number and its bounds. The apply methods test nothing again, so they rely on the
 * matching check having passed. Each stored field pairs a value with a touched flag, and clearing
 * a field resets both.
 */
#include "core/session/Session.h"

#include "core/planner/DevicePlacement.h"
#include "core/planner/Rules.h"
#include "core/session/detail/DeviceEditFields.h"

#include <cmath>
#include <type_traits>
#include <utility>

namespace korvane::session {
namespace {

// The first failing field of an edit, checked in field order; later checks do nothing once one
// has failed.
class FieldChecks
{
public:
    // The source rate is kept because some knobs have half of it as their upper bound.
    explicit FieldChecks(std::uint32_t rate)
        : rate_(rate)
    {
    }

    /** A number the rules' knob must accept. */
    void knob(std::uint8_t field, const std::optional<double>& v, const detail::Knob& k)
    {
        // The order of the tests matters: finite records its own refusal, so a NaN or infinity
        // leaves here as NotFinite with no value or bounds, and accepts only sees finite numbers.
        if (failed() || !v || !finite(field, *v) || k.accepts(*v, rate_))
            return;
        fail(code(AnswerCode::OutOfDomain), field);
        value = *v;
        switch (k.domain) {
        case detail::KnobDomain::range:
            low = k.low.toDouble();
            high = k.high.toDouble();
            break;
        case detail::KnobDomain::sourceNyquist:
            low = 0.0;
            // The bound follows the source: at 48000 Hz the client is told 0 to 24000.
            high = static_cast<double>(rate_) * 0.5;
            break;
        // No bounds exist to report, so low and high stay empty.
        case detail::KnobDomain::finite:
            break;
        }
    }

    /** A share, 0 to 1 with both ends. */
    void share(std::uint8_t field, const std::optional<double>& v)
    {
        // Both ends pass: 1.0 is accepted, while 1.01 is refused with the bounds 0 and 1.
        if (failed() || !v || !finite(field, *v) || (*v >= 0.0 && *v <= 1.0))
            return;
        fail(code(AnswerCode::OutOfDomain), field);
        value = *v;
        low = 0.0;
        high = 1.0;
    }

    /** A whole number from a set the rules test; the refused number is told. */
    template <typename Test>
    void member(std::uint8_t field, const std::optional<std::int32_t>& v, Test accepted)
    {
        if (failed() || !v || accepted(*v))
            return;
        fail(code(AnswerCode::NotOneOf), field);
        value = static_cast<double>(*v);
    }

    /** A byte that must be one of the set bits of `allowed`. */
    void oneOf(std::uint8_t field, const std::optional<std::uint8_t>& v, std::uint32_t allowed)
    {
        // The test against 32 must come first, since shifting a 32-bit number by 32 or more is
        // undefined. Unlike member, a refusal here does not tell the number.
        if (failed() || !v || (*v < 32 && ((allowed >> *v) & 1u) != 0))
            return;
        fail(code(AnswerCode::NotOneOf), field);
    }

    bool failed() const { return codeValue != 0; }

    // 0 is the accepted code, so an edit with no failing field hands its verdict 0 and kNoField.
    std::uint8_t codeValue = 0;
    std::uint8_t fieldValue = Answer::kNoField;
    std::optional<double> value;
    std::optional<double> low;
    std::optional<double> high;

private:
    bool finite(std::uint8_t field, double v)
    {
        if (std::isfinite(v))
            return true;
        fail(code(AnswerCode::NotFinite), field);
        return false;
    }

    void fail(std::uint8_t c, std::uint8_t field)
    {
        codeValue = c;
        fieldValue = field;
    }

    std::uint32_t rate_;
};

// The numbers are those reported in Answer::field, and the order of the calls decides which
// failure is told: a glue edit with a bad mix and a bad ratio reports field 2. Numbers may have
// gaps; saturation checks 1, 2, 4 and 5 and reports no other.
void checkFields(FieldChecks& f, const detail::Rules& r, const command::DeviceEdit& edit)
{
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, command::HpfEdit>) {
                f.knob(1, e.fq, r.hpfFq);
                f.member(2, e.slope, [&](std::int32_t s) { return r.slope(s); });
            } else if constexpr (std::is_same_v<E, command::MonoBassEdit>) {
                f.knob(1, e.fq, r.monoBassFq);
                f.knob(2, e.width, r.monoBassWidth);
            } else if constexpr (std::is_same_v<E, command::GlueEdit>) {
                f.knob(1, e.upToDb, r.glueUpToDb);
                f.knob(2, e.mix, r.glueMix);
                f.knob(3, e.thresholdDb, r.glueThresholdDb);
                f.knob(4, e.ratio, r.glueRatio);
                f.knob(5, e.kneeDb, r.glueKneeDb);
                f.knob(6, e.attackMs, r.glueAttackMs);
                f.knob(7, e.releaseMs, r.glueReleaseMs);
                f.share(8, e.share);
            } else if constexpr (std::is_same_v<E, command::SaturationEdit>) {
                f.knob(1, e.drive, r.saturationDrive);
                f.knob(2, e.mix, r.saturationMix);
                // "atan" (1) is not offered to clients.
                f.oneOf(4, e.type, 0b11111101u);
                f.share(5, e.share);
            } else if constexpr (std::is_same_v<E, command::TiltEdit>) {
                f.knob(1, e.db, r.tiltDb);
            } else if constexpr (std::is_same_v<E, command::LimiterEdit>) {
                // Three bits are set, so 0, 1 and 2 pass.
                f.oneOf(0, e.needles, 0b111u);
                f.knob(1, e.needlesDb, r.limiterNeedlesDb);
                f.knob(2, e.releaseMs, r.limiterReleaseMs);
                f.knob(3, e.lookaheadMs, r.limiterLookaheadMs);
                f.member(4, e.oversampling, [&](std::int32_t x) { return r.oversampling(x); });
                f.share(5, e.cutShare);
            } else if constexpr (std::is_same_v<E, command::LowEdit>) {
                f.knob(1, e.db, r.lowDb);
            } else if constexpr (std::is_same_v<E, command::BandsEdit>) {
                f.knob(0, e.body, r.bandsBody);
                f.knob(1, e.mud, r.bandsMud);
                f.knob(2, e.forward, r.bandsForward);
                f.knob(3, e.brightness, r.bandsBrightness);
                f.knob(4, e.air, r.bandsAir);
            }
        },
        edit);
}

// A stored number never keeps a negative zero.
template <typename T>
T stored(T v)
{
    // Negative zero compares equal to 0, so it is replaced by plain zero; other types pass through
    // unchanged.
    if constexpr (std::is_floating_point_v<T>)
        return v == 0 ? T(0) : v;
    else
        return v;
}

// Resets the value and touched flag of each hand field on every device. The fields arrive as a
// tuple of references, so the assignments reach the devices themselves.
void clearHand(Devices& devices)
{
    for (std::uint32_t d = 0; d < kDeviceCount; ++d)
        detail::withHandFields(devices, static_cast<Device>(d),
                               [](auto fields) { std::apply([](auto&... f) { ((f = {}), ...); }, fields); });
}

} // namespace

bool Session::deviceAllowed(Device device) const
{
    const auto d = static_cast<std::uint32_t>(device);
    // The range test guards the shift against a device number outside the enumeration.
    return d < kDeviceCount && ((capabilities_.deviceSet >> d) & 1u) != 0;
}

// Contradictions are refused before values are looked at: giving a field and clearing it in one
// edit is Contract with that field's number, 0 for lufs, 1 for tp, 2 for the mode.
Session::Verdict Session::checkEditTarget(const command::EditTarget& edit) const
{
    Verdict v;
    auto contract = [&](std::uint8_t field) {
        v.checked.code = code(AnswerCode::Contract);
        v.checked.field = field;
    };
    if (edit.lufs && edit.clearLufs) {
        contract(0);
        return v;
    }
    if (edit.tp && edit.clearTp) {
        contract(1);
        return v;
    }
    if (edit.loudnessMode && edit.clearLoudnessMode) {
        contract(2);
        return v;
    }
    FieldChecks f(source_.rate);
    // Modes 0 to 15 pass. This runs before the knobs, so a bad mode is reported as field 2 even
    // when lufs is wrong too.
    if (edit.loudnessMode && static_cast<std::uint8_t>(*edit.loudnessMode) > 15) {
        v.checked.code = code(AnswerCode::NotOneOf);
        v.checked.field = 2;
        return v;
    }
    f.knob(0, edit.lufs, detail::rules().targetLufs);
    f.knob(1, edit.tp, detail::rules().targetTp);
    v.checked.code = f.codeValue;
    v.checked.field = f.fieldValue;
    v.value = f.value;
    v.low = f.low;
    v.high = f.high;
    return v;
}

Session::Verdict Session::checkEditDevice(const command::EditDevice& edit) const
{
    Verdict v;
    if (!deviceAllowed(edit.device) ||
        !detail::offered(detail::rules(), project_.target, source_.channels, edit.device)) {
        v.checked.code = code(AnswerCode::NotOffered);
        return v;
    }
    // applyEditDevice picks the device from the edit's own type and ignores edit.device. A
    // mismatch let through would change a device that was not the one tested above.
    if (detail::deviceOf(edit.edit) != edit.device) {
        v.checked.code = code(AnswerCode::Contract);
        return v;
    }
    FieldChecks f(source_.rate);
    checkFields(f, detail::rules(), edit.edit);
    v.checked.code = f.codeValue;
    v.checked.field = f.fieldValue;
    v.value = f.value;
    v.low = f.low;
    v.high = f.high;
    return v;
}

Session::Verdict Session::checkRevertEdits(const command::RevertEdits& revert) const
{
    Verdict v;
    if (!deviceAllowed(revert.device))
        v.checked.code = code(AnswerCode::NotOffered);
    else if (revert.device != Device::dither &&
             !detail::offered(detail::rules(), project_.target, source_.channels, revert.device))
        v.checked.code = code(AnswerCode::NotOffered);
    return v;
}

// A new target discards the hand edits made under the old one, on the target and on the devices,
// along with the import mark. An unplaced session only records the choice; a placed one is placed
// again at once.
void Session::applySetTarget(std::uint16_t target)
{
    project_.target = target;
    machineDifferenceCount_ = 0;
    project_.targetEdits = {};
    clearHand(project_.devices);
    imported_ = false;
    if (placedFlag_ == 1)
        place(project_);
}

// Fields not mentioned keep their state. Setting and clearing the same field cannot meet here,
// because checkEditTarget refuses that pair.
void Session::applyEditTarget(const command::EditTarget& edit)
{
    TargetFields<Touched>& t = project_.targetEdits;
    if (edit.lufs)
        t.lufs = {stored(*edit.lufs), true};
    if (edit.tp)
        t.tp = {stored(*edit.tp), true};
    if (edit.clearLufs)
        t.lufs = {};
    if (edit.clearTp)
        t.tp = {};
    if (edit.loudnessMode)
        t.loudnessMode = {*edit.loudnessMode, true};
    if (edit.clearLoudnessMode)
        t.loudnessMode = {};
}

void Session::applyEditDevice(const command::EditDevice& edit)
{
    std::visit(
        [&](const auto& e) {
            // Given and stored fields are matched by position. The assertion compares only how
            // many there are, so editFields and handFields must also list them in the same order.
            const auto given = detail::editFields(e);
            auto hand = detail::handFields(detail::handOf(project_.devices, e));
            static_assert(std::tuple_size_v<decltype(given)> == std::tuple_size_v<decltype(hand)>);
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                auto one = [](const auto& value, auto& field) {
                    // An empty optional leaves the stored field and its flag alone, so an edit of
                    // one knob does not disturb the others.
                    if (value)
                        field = {static_cast<std::decay_t<decltype(field.value)>>(stored(*value)), true};
                };
                (one(std::get<I>(given), std::get<I>(hand)), ...);
            }(std::make_index_sequence<std::tuple_size_v<decltype(given)>>{});
        },
        edit.edit);
}

void Session::applyRevertEdits(const command::RevertEdits& revert)
{
    detail::withHandFields(project_.devices, revert.device, [&](auto hand) {
        // The flags may outnumber the device's fields but not the reverse, or a field would be
        // looked up past the end of the flags; surplus flags are ignored.
        static_assert(std::tuple_size_v<decltype(hand)> <= std::tuple_size_v<decltype(revert.fields)>);
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((revert.fields[I] ? void(std::get<I>(hand) = {}) : void()), ...);
        }(std::make_index_sequence<std::tuple_size_v<decltype(hand)>>{});
    });
}

} // namespace korvane::session
