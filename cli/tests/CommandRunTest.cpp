/*
 * Checks how a command's run turns the words of a command line into the normalised list that
 * execute receives, or refuses them. Two tables drive the parameterised tests: accepted lines must
 * give code 0 and one call, refused ones code 2, one error line and no call. Both use the option
 * page from formatAndFlag, while the last two tests cover a command without options and the
 * passing on of execute's result.
 */
#include "cli/tests/FakeCommand.h"

#include <gtest/gtest.h>

#include <sstream>

namespace orvello::cli {
namespace {

using testing::FakeCommand;
using Words = std::vector<std::string>;

CommandHelp formatAndFlag()
{
    // The second field decides how an option parses: with text there it needs a value, and a
    // refusal repeats that text; when it is empty the option is a flag and refuses a value.
    CommandHelp page;
    page.options = { { "--format", "table|kv", "How." }, { "--lufs", "LUFS", "Loudness." },
                     { "--precise", "", "A flag." } };
    return page;
}

struct RunCase
{
    Words args;
    Words normalised;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of RunCase.
// The quotes make an empty word visible in a failure message.
void PrintTo(RunCase const& c, std::ostream* os)
{
    for (auto const& w : c.args)
        *os << '"' << w << "\" ";
}

// The leading :: is needed, because plain `testing` in here means orvello::cli::testing.
class Normalising : public ::testing::TestWithParam<RunCase>
{
};

TEST_P(Normalising, HandsExecuteEveryValueAfterItsOption)
{
    FakeCommand command("measure", "Measure.", formatAndFlag());
    std::ostringstream out, err;
    EXPECT_EQ(command.run(GetParam().args, out, err), 0);
    EXPECT_EQ(command.calls, 1);
    EXPECT_EQ(command.received, GetParam().normalised);
    EXPECT_EQ(err.str(), "");
}

// The split is at the first equals sign, so --format=a=b gives the value a=b. A separate value is
// taken whatever it looks like, even --help or an empty word. A repeated option is passed on
// twice, "-" counts as an operand, and no words at all still run the command.
INSTANTIATE_TEST_SUITE_P(
    Words, Normalising,
    ::testing::Values(
        RunCase { { "--format=kv", "a.wav" }, { "--format", "kv", "a.wav" } },
        RunCase { { "--format", "kv", "a.wav" }, { "--format", "kv", "a.wav" } },
        RunCase { { "--format=" }, { "--format", "" } },
        RunCase { { "--format=a=b" }, { "--format", "a=b" } },
        RunCase { { "--lufs", "-14" }, { "--lufs", "-14" } },
        RunCase { { "--lufs", "--help" }, { "--lufs", "--help" } },
        RunCase { { "--lufs", "" }, { "--lufs", "" } },
        RunCase { { "a.wav", "--precise", "b.wav", "--format", "kv" },
                  { "a.wav", "--precise", "b.wav", "--format", "kv" } },
        RunCase { { "--format", "kv", "--format=table" }, { "--format", "kv", "--format", "table" } },
        RunCase { { "-", "" }, { "-", "" } },
        RunCase { {}, {} }));

struct RefusalCase
{
    Words args;
    std::string line;
};

void PrintTo(RefusalCase const& c, std::ostream* os)
{
    *os << c.line;
}

class Refusing : public ::testing::TestWithParam<RefusalCase>
{
};

TEST_P(Refusing, WritesOneLineAndRunsNothing)
{
    FakeCommand command("measure", "Measure.", formatAndFlag());
    std::ostringstream out, err;
    EXPECT_EQ(command.run(GetParam().args, out, err), 2);
    EXPECT_EQ(command.calls, 0);
    EXPECT_EQ(err.str(), GetParam().line + "\n");
    EXPECT_EQ(out.str(), "");
}

// An unknown long option is named without its value (--nosuch), but -x=1 is named whole. Parsing
// stops at the first bad word, so --worse goes unmentioned, and the valid --format kv before it
// does not make the command run.
INSTANTIATE_TEST_SUITE_P(
    Words, Refusing,
    ::testing::Values(
        RefusalCase { { "--format" }, "--format needs a value: table|kv" },
        RefusalCase { { "a.wav", "--lufs" }, "--lufs needs a value: LUFS" },
        RefusalCase { { "-x" }, "unknown option -x" },
        RefusalCase { { "-x=1" }, "unknown option -x=1" },
        RefusalCase { { "--" }, "unknown option --" },
        RefusalCase { { "--Format", "kv" }, "unknown option --Format" },
        RefusalCase { { "--nosuch=3" }, "unknown option --nosuch" },
        RefusalCase { { "--precise=yes" }, "--precise takes no value" },
        RefusalCase { { "--precise=" }, "--precise takes no value" },
        RefusalCase { { "--format", "kv", "--bad", "--worse" }, "unknown option --bad" }));

TEST(CommandRun, CommandWithoutOptionsRefusesEveryOptionWordAndPassesOperandsUnchanged)
{
    FakeCommand command("targets");
    std::ostringstream out, err;
    EXPECT_EQ(command.run({ "--help" }, out, err), 2);
    EXPECT_EQ(err.str(), "unknown option --help\n");

    // The streams still hold the first refusal here, so this part checks the code and the received
    // words, not the text.
    EXPECT_EQ(command.run({ "x", "-", "y z" }, out, err), 0);
    EXPECT_EQ(command.received, (Words { "x", "-", "y z" }));
}

TEST(CommandRun, ReturnsWhatExecuteReturns)
{
    FakeCommand command("measure", "Measure.", formatAndFlag());
    command.code = 1;
    std::ostringstream out, err;
    EXPECT_EQ(command.run({ "a.wav" }, out, err), 1);
}

} // namespace
} // namespace orvello::cli
