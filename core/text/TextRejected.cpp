/*
 * Turns a refusal into the Fact that explains it. Text::rejected first drops codes without a
 * sentence and settles those that name no field. For the rest it looks up the field's word in the
 * table of the device or the target, and that word alone decides the unit of the numbers. A word
 * of 0 means "no word" throughout and ends in the contract sentence, while missing numbers end in
 * the shorter sentence that names just the field.
 */
#include "core/text/Text.h"

#include "core/text/Facts.h"
#include "core/text/Terms.h"
#include "core/toml/Decimal.h"

#include <array>
#include <cmath>

namespace korvane::session::text {

namespace {

// The word of each device field by field index, in Device order; 0 where a field has no word.
constexpr std::array<std::array<Term, 9>, 9> kDeviceFieldTerms = {{
    {0, terms::fieldHpfFq, terms::fieldHpfSlope},
    {0, terms::fieldMonoBassFq, terms::fieldMonoBassWidth},
    {0, terms::fieldGlueUpToDb, terms::fieldGlueMix, terms::fieldGlueThresholdDb, terms::fieldGlueRatio,
     terms::fieldGlueKneeDb, terms::fieldGlueAttackMs, terms::fieldGlueReleaseMs, terms::fieldGlueShare},
    {0, terms::fieldSaturationDrive, terms::fieldSaturationMix, 0, terms::fieldSaturationType,
     terms::fieldSaturationShare},
    {0, terms::fieldTiltDb},
    {terms::fieldLimiterNeedles, terms::fieldLimiterNeedlesDb, terms::fieldLimiterReleaseMs,
     terms::fieldLimiterLookaheadMs, terms::fieldLimiterOversampling, terms::fieldLimiterCutShare},
    {},
    {0, terms::fieldLowDb},
    {terms::fieldBandsBody, terms::fieldBandsMud, terms::fieldBandsForward, terms::fieldBandsBrightness,
     terms::fieldBandsAir},
}};

// The position is the field index of the answer, so reordering these words would make the sentence
// name another field.
constexpr std::array<Term, 3> kTargetFieldTerms = {terms::fieldTargetLufs, terms::fieldTargetTp,
                                                   terms::fieldTargetLoudnessMode};

Term deviceFieldTerm(std::uint32_t device, std::uint8_t field)
{
    // The device is tested first, because the row may be indexed only once it is known to exist.
    // Short rows are filled up with 0, so device 4 with field 5 passes the test and still gives 0,
    // the same result as an index out of range.
    if (device >= kDeviceFieldTerms.size() || field >= kDeviceFieldTerms[device].size())
        return 0;
    return kDeviceFieldTerms[device][field];
}

Term targetFieldTerm(std::uint8_t field)
{
    return field < kTargetFieldTerms.size() ? kTargetFieldTerms[field] : 0;
}

// The word naming the refused field, or 0 when the command's fields have no words.
Term fieldTerm(const Answer& answer, const Command& command)
{
    // The case numbers are positions of the alternatives in Command, so inserting or reordering an
    // alternative there silently changes which table is used here. In cases 3 and 4 std::get names
    // the type expected at that position and throws if another one is held.
    switch (command.index()) {
    case 0:
        return terms::fieldAudio;
    case 2:
        return targetFieldTerm(answer.field);
    case 3:
        return deviceFieldTerm(static_cast<std::uint32_t>(std::get<command::EditDevice>(command).device), answer.field);
    case 4:
        return deviceFieldTerm(static_cast<std::uint32_t>(std::get<command::RevertEdits>(command).device), answer.field);
    case 9:
        // Here the device comes from the answer, not from the command. Field 1 with device 4 gives
        // fieldTiltDb, and field 1 without a device gives fieldTargetTp.
        return answer.device ? deviceFieldTerm(*answer.device, answer.field) : targetFieldTerm(answer.field);
    default:
        return 0;
    }
}

// A word without a case of its own is shown in decibels, so a new field in another unit, or with
// none, needs a case here.
Unit unitOf(Term field)
{
    switch (field) {
    case terms::fieldTargetLufs:
        return Unit::lufs;
    case terms::fieldTargetTp:
        return Unit::dbtp;
    case terms::fieldHpfFq:
    case terms::fieldMonoBassFq:
        return Unit::hz;
    case terms::fieldGlueThresholdDb:
        return Unit::dbfs;
    case terms::fieldGlueAttackMs:
    case terms::fieldGlueReleaseMs:
    case terms::fieldLimiterReleaseMs:
    case terms::fieldLimiterLookaheadMs:
        return Unit::ms;
    case terms::fieldHpfSlope:
    case terms::fieldMonoBassWidth:
    case terms::fieldSaturationMix:
    case terms::fieldTargetLoudnessMode:
    case terms::fieldGlueMix:
    case terms::fieldGlueRatio:
    case terms::fieldLimiterOversampling:
    case terms::fieldGlueShare:
    case terms::fieldSaturationShare:
    case terms::fieldLimiterCutShare:
        return Unit::none;
    default:
        return Unit::db;
    }
}

// As many decimals as the number needs to be shown exactly, 9 when it needs more.
std::uint8_t decimalsNeeded(double x)
{
    const std::optional<toml::Decimal> d = toml::Decimal::fromDouble(x);
    if (!d)
        return 9;
    std::int64_t mantissa = d->mantissa;
    std::uint8_t scale = d->scale;
    // Trailing zeros are stripped while decimals remain: mantissa 1250 with scale 2 becomes 125
    // with scale 1, so 12.5 shows one decimal. The test of scale keeps a whole 100 from shrinking
    // to 1, and also ends the loop for a mantissa of 0.
    while (scale > 0 && mantissa % 10 == 0) {
        mantissa /= 10;
        --scale;
    }
    return scale;
}

// Each number gets its own count of decimals, so a refused 0.5 can stand beside a limit of 12
// without padding either.
Arg exactValue(double x, Unit unit)
{
    return Arg::value(x, unit, decimalsNeeded(x), Sign::plain, Bound::exact);
}

/** The one refusal code below the last that no refusal carries, and so has no sentence. */
constexpr std::uint8_t kCodeWithoutSentence = 27;

} // namespace

std::optional<Fact> Text::rejected(const Answer& answer, const Command& command)
{
    const std::uint8_t code = answer.code;
    // What passes this test gives a sentence id from 101 to 139 other than 127, so the sum below
    // is formed just for codes that have a sentence.
    if (code == AnswerCode::Accepted || code == kCodeWithoutSentence || code > codeOf(AnswerCode::ClippedGain))
        return std::nullopt;
    const auto id = static_cast<FactId>(100 + code);
    if (code == codeOf(AnswerCode::DeliveryFormat))
        return Fact::of(id, Arg::count(answer.bits),
                        Arg::value(static_cast<double>(answer.rate), Unit::hz, 0, Sign::plain, Bound::exact));
    const bool namesAField = code == codeOf(AnswerCode::NotFinite) || code == codeOf(AnswerCode::NotOneOf)
                             || code == codeOf(AnswerCode::OutOfDomain);
    if (!namesAField)
        return Fact::of(id);
    const Term field = fieldTerm(answer, command);
    // This covers both a command whose fields have no words and a field index without one. The
    // sentences below need a word as their first argument.
    if (field == 0)
        return Fact::of(facts::rejectedContract);
    // All three numbers must be present. If one is missing, control falls through to the last
    // return, which names the field alone.
    if (code == codeOf(AnswerCode::OutOfDomain) && answer.value && answer.low && answer.high) {
        const Unit unit = unitOf(field);
        return Fact::of(facts::rejectedOutOfDomainValue, Arg::term(field), exactValue(*answer.value, unit),
                        exactValue(*answer.low, unit), exactValue(*answer.high, unit));
    }
    if (code == codeOf(AnswerCode::NotOneOf) && answer.value) {
        // A refused number that a count cannot hold gives no number rather than a wrong one.
        const double v = std::trunc(*answer.value);
        // Truncation drops the fraction, so 3.7 is reported as 3. NaN and infinities fail the
        // first test, and 9.2e18 lies just inside the 64-bit limit of about 9.22e18, which keeps
        // the cast defined.
        if (std::isfinite(v) && v >= -9.2e18 && v <= 9.2e18)
            return Fact::of(facts::rejectedNotOneOfValue, Arg::term(field), Arg::count(static_cast<std::int64_t>(v)));
    }
    return Fact::of(id, Arg::term(field));
}

} // namespace korvane::session::text
