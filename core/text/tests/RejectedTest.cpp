/*
 * Checks how a refused command is explained. Text::rejected takes the Answer with its code and
 * details, together with the Command it replies to, and returns a Fact that can be rendered, or
 * nothing when the code has no sentence. The command matters because a field number means
 * something only within the command or device it belongs to. Numbers in the answer can move the
 * result to a fuller sentence, and missing or unusable ones move it back to the plain one.
 */
#include "core/text/Facts.h"
#include "core/text/Terms.h"
#include "core/text/Text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace text = korvane::session::text;
namespace command = korvane::session::command;
using korvane::session::Answer;
using korvane::session::Command;
using korvane::session::Device;
using text::ArgKind;
using text::Lang;
using text::Text;
namespace facts = text::facts;
namespace terms = text::terms;

namespace {

// Sets code and field alone; tests that need a device, a value or bounds fill them in afterwards.
Answer answer(std::uint8_t code, std::uint8_t field = Answer::kNoField)
{
    Answer a;
    a.code = code;
    a.field = field;
    return a;
}

// Only the device is set, since it decides which word a field number stands for; the edit carries
// no new settings.
Command editDevice(Device d)
{
    command::EditDevice e;
    e.device = d;
    return e;
}

TEST(Rejected, CodesWithoutASentenceGiveNothing)
{
    for (int code : {0, 27, 40, 41, 255})
        EXPECT_FALSE(Text::rejected(answer(static_cast<std::uint8_t>(code)), command::Load{}).has_value()) << code;
}

TEST(Rejected, PlainCodesGiveTheirSentenceWithoutArguments)
{
    // The skipped codes are special cases: 12, 13 and 14 name a field, 34 carries two numbers and
    // 27 has no sentence.
    for (int code = 1; code <= 39; ++code) {
        if (code == 27 || code == 12 || code == 13 || code == 14 || code == 34)
            continue;
        const auto f = Text::rejected(answer(static_cast<std::uint8_t>(code)), command::Cancel{});
        ASSERT_TRUE(f.has_value()) << code;
        // A sentence's id is 100 plus the answer's code, so code 5 gives 105.
        EXPECT_EQ(f->id, 100 + code);
        EXPECT_EQ(f->count, 0);
        // With no arguments, the fact is complete only if its sentence asks for none.
        EXPECT_TRUE(Text::complete(*f));
    }
    EXPECT_EQ(Text::rejected(answer(5), command::Master{})->id, facts::rejectedBusy);
}

TEST(Rejected, DeliveryFormatNamesBitsAndRate)
{
    // The sentence for this code is filled from the answer's bits and rate, not from the command.
    Answer a = answer(34);
    a.bits = 24;
    a.rate = 44100;
    const auto f = Text::rejected(a, command::Master{});
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(Text::text(*f, Lang::en),
              "The target sets the delivery format: its master is written only as 24-bit PCM at 44,100\u00A0Hz.");
}

TEST(Rejected, FieldTermComesFromTheCommand)
{
    struct Case {
        Command command;
        Answer answer;
        text::Term term;
    };
    // Importing a project names no device in the command, so the answer's own device selects the
    // table: field 2 of glue is its mix. Without a device the field is looked up in the target, as
    // the last row shows.
    Answer imported = answer(12, 2);
    imported.device = static_cast<std::uint8_t>(Device::glue);
    // Field 1 appears here under three owners and gives three words: the frequency of the HPF, the
    // level of the low device and the peak limit of the target. Load has a word even when the
    // answer names no field.
    const Case cases[] = {
        {command::Load{}, answer(12), terms::fieldAudio},
        {command::EditTarget{}, answer(12, 0), terms::fieldTargetLufs},
        {command::EditTarget{}, answer(13, 2), terms::fieldTargetLoudnessMode},
        {editDevice(Device::hpf), answer(12, 1), terms::fieldHpfFq},
        {editDevice(Device::saturation), answer(13, 4), terms::fieldSaturationType},
        {editDevice(Device::limiter), answer(13, 0), terms::fieldLimiterNeedles},
        {editDevice(Device::bands), answer(14, 4), terms::fieldBandsAir},
        {command::RevertEdits{{}, {}, Device::low}, answer(12, 1), terms::fieldLowDb},
        {command::ImportProject{}, imported, terms::fieldGlueMix},
        {command::ImportProject{}, answer(12, 1), terms::fieldTargetTp},
    };
    for (const Case& c : cases) {
        const auto f = Text::rejected(c.answer, c.command);
        // Guards the dereferences below; a missing fact ends the test here.
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(f->id, 100 + c.answer.code);
        ASSERT_EQ(f->count, 1);
        EXPECT_EQ(f->args[0].termId, c.term);
        EXPECT_TRUE(Text::complete(*f));
    }
}

TEST(Rejected, FieldsWithoutAWordGiveTheContractSentence)
{
    // Both arrays are read with one index, so an entry added to one needs its partner in the
    // other. Saturation has a word for field 4 but none for field 3, and HPF has one for field 1
    // but none for field 0.
    const Command commands[] = {command::SetManual{}, command::Master{}, editDevice(Device::dither),
                                editDevice(Device::saturation), editDevice(Device::hpf), command::EditTarget{}};
    const std::uint8_t fields[] = {0, 255, 0, 3, 0, 3};
    for (std::size_t i = 0; i < std::size(commands); ++i) {
        const auto f = Text::rejected(answer(12, fields[i]), commands[i]);
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(f->id, facts::rejectedContract) << i;
        EXPECT_EQ(f->count, 0);
    }
    EXPECT_EQ(Text::text(*Text::rejected(answer(14, 0), command::SetManual{}), Lang::en),
              "The command format is invalid.");
}

TEST(Rejected, OutOfDomainShowsValueAndRangeWithTheDecimalsTheyNeed)
{
    // The arguments come in the order term, value, low, high. Each number gets its own count of
    // decimals, so -3.5 has one while the bounds -70 and -5 have none.
    Answer a = answer(14, 0);
    a.value = -3.5;
    a.low = -70;
    a.high = -5;
    const auto f = Text::rejected(a, command::EditTarget{});
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->id, facts::rejectedOutOfDomainValue);
    EXPECT_EQ(f->args[1].digits, 1);
    EXPECT_EQ(f->args[2].digits, 0);
    EXPECT_EQ(f->args[3].digits, 0);
    EXPECT_EQ(f->args[1].unit, text::Unit::lufs);
    EXPECT_EQ(Text::text(*f, Lang::en),
              "Loudness: −3.5\u00A0LUFS is outside the accepted range, −70\u00A0LUFS to −5\u00A0LUFS.");
    // 0.25 keeps two decimals; a number no decimal holds exactly gets nine.
    a.field = 2;
    // As a double this sum is 0.30000000000000004, which would need more decimals than the nine a
    // value may show.
    a.value = 0.1 + 0.2;
    a.low = 0.25;
    a.high = 1;
    const auto g = Text::rejected(a, editDevice(Device::glue));
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->args[0].termId, terms::fieldGlueMix);
    EXPECT_EQ(g->args[1].digits, 9);
    EXPECT_EQ(g->args[2].digits, 2);
    EXPECT_EQ(g->args[3].digits, 0);
    EXPECT_EQ(g->args[1].unit, text::Unit::none);
    // Without both bounds the plain sentence stays.
    a.high.reset();
    // The lower bound is still set here, so one bound alone does not bring the range into the
    // sentence.
    EXPECT_EQ(Text::rejected(a, editDevice(Device::glue))->id, facts::rejectedOutOfDomain);
}

TEST(Rejected, NotOneOfShowsTheRefusedNumberAsACount)
{
    // The refused number is shown as a whole count cut toward zero: 13.9 gives 13.
    Answer a = answer(13, 2);
    a.value = 13.9;
    const auto f = Text::rejected(a, editDevice(Device::hpf));
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->id, facts::rejectedNotOneOfValue);
    EXPECT_EQ(f->args[1].kind, ArgKind::count);
    EXPECT_EQ(f->args[1].integer, 13);
    EXPECT_EQ(Text::text(*f, Lang::en), "HPF slope: this knob has no value 13.");
    a.value = -2.7;
    // Cutting toward zero gives -2; rounding down would give -3.
    EXPECT_EQ(Text::rejected(a, editDevice(Device::hpf))->args[1].integer, -2);
    // A number no count holds leaves the sentence without it.
    a.value = NAN;
    EXPECT_EQ(Text::rejected(a, editDevice(Device::hpf))->id, facts::rejectedNotOneOf);
    // Converting NaN or a number beyond int64 to an integer is undefined in C++, so the range has
    // to be tested before the conversion.
    a.value = 1e300;
    EXPECT_EQ(Text::rejected(a, editDevice(Device::hpf))->id, facts::rejectedNotOneOf);
}

} // namespace
