/*
 * Routes a command line to help, version or a command, and lays out the text the user reads around
 * it. run() tries the fixed words first, then an exact command name, then decides whether the
 * first word is a mistyped command or the start of the default command's arguments. runCommand()
 * wraps the error stream so that a command can write bare messages, and adds the usage when the
 * code is 2. The help pages are built from each command's CommandHelp record, the same one that
 * Command::run checks options against.
 */
#include "cli/CommandSet.h"

#include "cli/Echoed.h"
#include "cli/TextWrap.h"

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <streambuf>

namespace orvello::cli {

namespace {

/** A stream buffer that writes a prefix before the first character of every line. It has no
    put area, so every character reaches overflow(). */
class PrefixedLines : public std::streambuf
{
public:
    PrefixedLines(std::ostream& target, std::string prefix)
        : target(target), prefix(std::move(prefix))
    {
    }

    ~PrefixedLines() override = default;

protected:
    int sync() override
    {
        // Passes a flush on to the real stream; this buffer holds no characters of its own.
        target.flush();
        return 0;
    }

    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        // The prefix waits for the next character instead of following the newline at once, so
        // "a\n" gives one prefixed line and no stray prefix after it.
        if (atLineStart)
            target << prefix;
        auto const ch = traits_type::to_char_type(c);
        target.put(ch);
        atLineStart = ch == '\n';
        return c;
    }

private:
    // Held by reference, so the target stream must outlive this buffer.
    std::ostream& target;
    std::string prefix;
    bool atLineStart = true;
};

// The same test as in Command::run, so both agree that a lone "-" is an operand.
bool isOptionWord(std::string_view word)
{
    return word.size() >= 2 && word[0] == '-';
}

bool isHelpWord(std::string_view word)
{
    return word == "-h" || word == "--help";
}

/** A word that could be a file name is never taken for a mistyped command. */
bool looksLikeCommand(std::string const& word)
{
    // A dot or a slash is enough to mean a file, whether or not it exists: "song.wav" goes to the
    // default command, which can then report it.
    if (word.find_first_of("./\\") != std::string::npos)
        return false;
    // The overload with an error code does not throw for a failed lookup; it answers false, and
    // the word counts as a command.
    std::error_code ignored;
    return ! std::filesystem::exists(std::filesystem::path(word), ignored);
}

// Counts the single-byte insertions, deletions and substitutions that turn a into b, keeping one
// row of the table instead of all of it. "mesure" to "measure" is 1; two swapped letters cost 2,
// as in "curev" to "curve".
std::size_t editDistance(std::string_view a, std::string_view b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
    {
        // Holds the value up and to the left of the current cell, which the write to row[j] would
        // otherwise have destroyed.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j)
        {
            std::size_t const above = row[j];
            row[j] = std::min({ above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1) });
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

CommandSet::CommandSet(std::string program, std::string version)
    : program(std::move(program)), version(std::move(version))
{
}

CommandSet::~CommandSet()
{
    // A vector does not promise the order in which it destroys its elements, so they are removed
    // from the back one by one.
    while (! commands.empty())
        commands.pop_back();
}

void CommandSet::add(std::unique_ptr<Command> command)
{
    commands.push_back(std::move(command));
}

Command* CommandSet::find(std::string_view name) const
{
    for (auto const& command : commands)
        if (command->name() == name)
            return command.get();
    return nullptr;
}

std::string CommandSet::nearest(std::string_view word) const
{
    // One more than the largest distance accepted. The strict comparison below lets 0 to 2 through
    // and keeps the earlier command on a tie.
    std::size_t best = 3;
    std::string found;
    for (auto const& command : commands)
    {
        auto const distance = editDistance(word, command->name());
        if (distance < best)
        {
            best = distance;
            found = std::string(command->name());
        }
    }
    return found;
}

int CommandSet::run(std::vector<std::string> const& words, std::ostream& out, std::ostream& err) const
{
    // An empty set has no default command; returning here keeps commands.front() valid further
    // down.
    if (commands.empty())
        return 2;
    if (words.empty())
    {
        overview(err);
        return 2;
    }

    auto const& first = words.front();
    // Tested before the command names, so a command called "help" could not be reached. Words
    // after the second are ignored.
    if (isHelpWord(first) || first == "help")
    {
        if (words.size() == 1)
        {
            overview(out);
            return 0;
        }
        if (auto const* command = find(words[1]))
        {
            help(*command, out);
            return 0;
        }
        unknownCommand(words[1], err);
        return 2;
    }

    if (first == "-v" || first == "--version")
    {
        out << program << ' ' << version << '\n';
        return 0;
    }

    // A command name wins over a file of the same name. To hand a file called "check" to the
    // default command, the user types "./check", which matches no name and contains a slash.
    if (auto* command = find(first))
        return runCommand(*command, std::vector<std::string>(words.begin() + 1, words.end()), out, err);

    if (! isOptionWord(first) && looksLikeCommand(first))
    {
        unknownCommand(first, err);
        return 2;
    }

    // All the words are passed on, the first included, because here it is a file or an option and
    // not a command name.
    return runCommand(*commands.front(), words, out, err);
}

int CommandSet::runCommand(Command& command, std::vector<std::string> const& words,
                           std::ostream& out, std::ostream& err) const
{
    // Help wins over option parsing, so "--help" shows the page even where a value is expected.
    if (std::any_of(words.begin(), words.end(), [](std::string const& w) { return isHelpWord(w); }))
    {
        help(command, out);
        return 0;
    }

    int code = 0;
    {
        // Each line the command writes to err gets a lead such as "vantrel-cli curve: ". The
        // buffer is declared before the stream that uses it, so it is destroyed after it.
        PrefixedLines buffer(err, program + " " + std::string(command.name()) + ": ");
        std::ostream prefixed(&buffer);
        code = command.run(words, out, prefixed);
        prefixed.flush();
    }

    // Covers a refusal by Command::run as well as a 2 returned by execute(). These lines go
    // straight to err and so carry no prefix.
    if (code == 2)
    {
        usage(command, "usage: ", err);
        err << program << ' ' << command.name() << " --help for details\n";
    }
    return code;
}

void CommandSet::unknownCommand(std::string_view word, std::ostream& err) const
{
    err << program << ": unknown command " << echoed(word);
    if (auto const suggestion = nearest(word); ! suggestion.empty())
        err << ". Did you mean " << suggestion << '?';
    err << '\n' << program << " --help lists the commands\n";
}

void CommandSet::overview(std::ostream& stream) const
{
    stream << program << ' ' << version << ": measure, check and master audio files on this computer.\n\n";
    stream << "Usage: " << program << " <command> [options] <file>...\n\n";
    stream << "Commands:\n";

    std::size_t longest = 0;
    for (auto const& command : commands)
        longest = std::max(longest, TextWrap::width(command->name()));
    // Two blanks of indent, the longest name and two blanks of gap. If the longest is "measure"
    // (7), summaries start at column 11, and "check" (5) is followed by 4 blanks.
    auto const column = longest + 4;
    for (auto const& command : commands)
    {
        auto const name = command->name();
        stream << "  " << name << std::string(longest + 2 - TextWrap::width(name), ' ');
        TextWrap::write(stream, TextWrap::words(command->summary()), column, column);
    }

    stream << '\n';
    // overview() is public and may be called on an empty set, where front() would be invalid.
    if (! commands.empty())
        stream << program << " <file>... is the same as " << program << ' ' << commands.front()->name()
               << " <file>...\n";
    stream << program << " <command> --help for details.\n";
    stream << program << " --version prints the version.\n";
}

void CommandSet::help(Command const& command, std::ostream& stream) const
{
    auto const page = command.help();

    std::string const title = program + " " + version + ", " + std::string(command.name()) + ":";
    stream << title << ' ';
    TextWrap::write(stream, TextWrap::words(command.summary()), TextWrap::width(title) + 1, 2);

    stream << "\nUsage:\n";
    usage(command, "  ", stream);

    // An option's head may take up to 24 columns, which leaves a gap of at least two; a longer one
    // puts its text on the next line. "  --format csv|json" is 19 wide and gets 7 blanks.
    constexpr std::size_t textColumn = 26;
    if (! page.options.empty())
    {
        stream << "\nOptions:\n";
        for (auto const& option : page.options)
        {
            auto head = "  " + option.name;
            if (! option.value.empty())
                head += " " + option.value;
            auto const headWidth = TextWrap::width(head);
            if (headWidth <= textColumn - 2)
                stream << head << std::string(textColumn - headWidth, ' ');
            else
                stream << head << '\n' << std::string(textColumn, ' ');
            TextWrap::write(stream, TextWrap::words(option.text), textColumn, textColumn);
        }
    }

    for (auto const& paragraph : page.description)
    {
        stream << '\n';
        TextWrap::paragraph(stream, paragraph, 0);
    }

    if (! page.examples.empty())
    {
        stream << "\nExamples:\n";
        for (auto const& example : page.examples)
            stream << "  " << program << ' ' << example << '\n';
    }

    if (! page.output.empty())
    {
        stream << "\nOutput:\n";
        TextWrap::paragraph(stream, page.output, 2);
    }

    stream << "\nExit codes:\n  0  done\n";
    if (! page.exitOne.empty())
    {
        stream << "  1  ";
        TextWrap::write(stream, TextWrap::words(page.exitOne), 5, 5);
    }
    stream << "  2  the command line is wrong; nothing was done\n";
}

void CommandSet::usage(Command const& command, std::string const& leadIn, std::ostream& stream) const
{
    auto const entries = command.help().usage;
    bool first = true;
    for (auto const& entry : entries)
    {
        // Only the first entry shows the lead-in; later ones get blanks of the same width.
        std::string const lead = first ? leadIn : std::string(TextWrap::width(leadIn), ' ');
        first = false;
        std::string const head = lead + program + " " + std::string(command.name());
        stream << head;
        auto const words = TextWrap::words(entry, true);
        // An entry without words still prints the program and command name. A command with no
        // entries at all prints nothing.
        if (words.empty())
        {
            stream << '\n';
            continue;
        }
        stream << ' ';
        // The column just after the head and its blank. For "usage: vantrel-cli curve", 24 wide,
        // it is 25.
        auto const column = TextWrap::width(head) + 1;
        TextWrap::write(stream, words, column, column);
    }
}

} // namespace orvello::cli
