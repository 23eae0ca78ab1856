/*
 * Turns the words of the master command into an ask, runs it and reports the outcome. parse judges
 * the words; execute then answers --list, or measures the reference if one is named and fills the
 * ask from it, and hands the ask to a MasterRun. While that run works, SIGINT and SIGTERM only set
 * caughtSignal, which the run's stop callback reads. After it, writeReports puts the readings on
 * the output stream and the failures on the error stream, and the exit code follows from which
 * masters have a file.
 */
#include "cli/MasterCommand.h"

#include "cli/Echoed.h"
#include "cli/OneLine.h"

#include "cli/master/MasterBoard.h"
#include "cli/master/MasterRun.h"
#include "cli/master/MasterText.h"
#include "cli/master/ReferenceMaster.h"
#include "cli/master/TargetList.h"
#include "cli/master/TargetNames.h"

#include <cmath>
#include <csignal>
#include <signal.h>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <ostream>

namespace orvello::cli::master {

namespace {

constexpr const char* kLister = "`vantrel-cli master --list`";

/** The whole text as one finite number. */
std::optional<double> number(std::string const& text)
{
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    double const value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so 12x leaves end short of the text's end
    // and is refused. nan and inf are read whole but are not finite, nor is 1e999, which
    // overflows.
    if (end != text.c_str() + text.size() || ! std::isfinite(value))
        return std::nullopt;
    return value;
}

/** The whole text as a whole number within [low, high]. */
std::optional<int> count(std::string const& text, int low, int high)
{
    auto const value = number(text);
    // The range is checked on the double, before the cast, as a value too large for int has no
    // defined conversion. 24 and 24.0 both give 24; 16.5 is refused as no whole number.
    if (! value || *value != std::floor(*value) || *value < low || *value > high)
        return std::nullopt;
    return static_cast<int>(*value);
}

// Tells parse which words take the next one as their value. An option that parse reads a value for
// has to stand here too: left out, it would get an empty value, and the word after it would be
// read on its own, perhaps as a source file.
bool takesValue(std::string const& word)
{
    for (char const* option : { "--target", "--targets", "--lufs", "--tp", "--out", "--format", "--bits", "--workers",
                                "--saturation", "--reference" })
        if (word == option)
            return true;
    return false;
}

} // namespace

std::string_view MasterCommand::name() const
{
    return "master";
}

std::string_view MasterCommand::summary() const
{
    return "Master files for loudness targets, or as loud as a reference track.";
}

CommandHelp MasterCommand::help() const
{
    CommandHelp page;
    page.usage = {
        "--target NAMES [--lufs LUFS] [--tp DBTP] [--saturation neutral|warm] [--out DIR] [--format wav|aiff|flac] "
        "[--bits 16|24|32] [--damage] [--precise] [--workers N] [--force] <file>...",
        "--reference FILE [--out DIR] [--format wav|aiff|flac] [--bits 16|24|32] [--precise] [--workers N] [--force] "
        "<file>...",
        "--list",
    };
    // The ranges of --lufs and --tp are asked of TargetNames; those of the other options stand
    // here as text and have to agree with parse, such as 1 to 64 for --workers.
    page.options = {
        { "--target", "NAMES",
          "The targets, by key or name, comma-separated or the option repeated: clean, dense and extreme (the three "
          "modes; by-ear is all three), lp, cd, club, own, the standards and the streaming services. master --list "
          "lists them." },
        { "--targets", "NAMES", "The same as --target." },
        { "--lufs", "LUFS",
          "Own's loudness, from " + TargetNames::lufsRange() + ". Only with --target own. Default: -14." },
        { "--tp", "DBTP", "Own's true-peak ceiling: " + TargetNames::tpRange() + ". Only with --target own. Default: -1." },
        { "--saturation", "neutral|warm",
          "The modes' saturation (clean, dense, extreme): neutral, or warm (tape). Any other target is mastered "
          "neutral. Default: neutral." },
        { "--out", "DIR", "The folder for the masters, made when missing. Default: beside each source." },
        { "--format", "wav|aiff|flac", "The masters' file format; aif is the same as aiff. Default: wav." },
        { "--bits", "16|24|32",
          "The masters' bit depth. 32 is float, WAV only; FLAC and AIFF take at most 24. Fewer bits than the master "
          "has are dithered (TPDF). More bits than the master has hold its data as it is: CD is always mastered at "
          "16 bits and every other target at 24, so 32-bit float holds a 24-bit master and a wider CD file its 16-bit "
          "master; the report's Format line says so. Default: the target's, as master --list shows (24; CD 16)." },
        { "--damage", "",
          "Also print each master's damage: its grade and a number from 0 (none) to 4 (the worst)." },
        { "--precise", "",
          "Also look for a more careful master, before the steep break in damage per LU. When it steps back to one, "
          "that master is written too, as \"song (Dense, precise).wav\". Prints the damage, as --damage does. Takes "
          "much longer." },
        { "--workers", "N", "How many masters are made at once, from 1 to 64. Default: the computer's cores less one." },
        { "--force", "",
          "Master a source that clips. Without it, a target that would make such a source louder is refused: its "
          "clipped peaks would only get louder." },
        { "--reference", "FILE",
          "Master as loud as this track: its integrated loudness is the target, its true peak the ceiling (at most "
          "0.0 dBTP). Not with --target, --lufs or --tp." },
        { "--list", "", "List the targets with their loudness, ceiling, sample rate and bit depth, and master nothing." },
    };
    page.description = {
        "Each master is a new file beside its source, named for its target: \"song (Dense).wav\". No file is "
        "replaced: when the name is taken, a number is added (\"song (Dense) 2.wav\"). Every target of every file is "
        "mastered at once, as far as --workers allows.",
        "A mode is as loud as its rule allows, up to its loudness. Every other target takes its loudness as a "
        "ceiling, never passed, and its true peak as the limit: a master may stop short of that loudness to spare "
        "the music, and its report then says how far under and why. When a master's damage is over its limit, it is "
        "made again, gentler, as the app does.",
    };
    page.examples = { "master --target dense song.wav", "master --target by-ear,cd --format flac --out masters song.wav mix.wav",
                      "master --target own --lufs -10 --tp -1 song.wav" };
    page.output = "Each master's file and readings (LUFS, true peak, LRA, PLR, gain, the devices used) go to stdout, a "
                  "blank line between masters. Progress and errors go to stderr. --list prints to stdout.";
    page.exitOne = "a master was not made: its source could not be read, it clips and --force was not given, or the "
                   "engine could not make it; or the reference could not be read";
    return page;
}

// Reads the words in one pass, then checks what depends on several of them, so that options and
// files may come in any order. Neither list nor reference is reset at the start, so the caller
// passes them in as false and empty. An option with a value that is given twice keeps the last
// one, except that --target words add up.
std::optional<MasterAsk> MasterCommand::parse(std::vector<std::string> const& words, bool& list, std::string& reference,
                                              std::string& error)
{
    MasterAsk ask;
    std::vector<std::string> targetWords;
    bool formatGiven = false;
    auto const fault = [&error](std::string text) {
        error = std::move(text);
        return std::nullopt;
    };

    for (std::size_t i = 0; i < words.size(); ++i)
    {
        std::string const& word = words[i];
        std::string value;
        if (takesValue(word))
        {
            if (i + 1 >= words.size())
                return fault(word + " needs a value");
            // The next word is taken as it stands, so that -10 after --lufs is a value and not an
            // unknown option. Moving i on keeps the loop from reading it again.
            value = words[++i];
        }

        // A word that no branch knows is a source unless it begins with a dash; an empty word is a
        // source too, a lone dash an unknown option. --precise sets the damage flag as well, since
        // its help promises the damage.
        if (word == "--list")
            list = true;
        else if (word == "--damage")
            ask.damage = true;
        else if (word == "--precise")
            ask.damage = ask.precise = true;
        else if (word == "--force")
            ask.force = true;
        else if (word == "--target" || word == "--targets")
            targetWords.push_back(value);
        else if (word == "--lufs" || word == "--tp")
        {
            auto const n = number(value);
            if (! n)
                return fault(word + " needs a number, e.g. " + (word == "--lufs" ? "-7" : "-0.5"));
            (word == "--lufs" ? ask.lufs : ask.tp) = *n;
        }
        else if (word == "--out")
            ask.out = value;
        else if (word == "--saturation")
        {
            if (value != "neutral" && value != "warm")
                return fault("--saturation is neutral or warm");
            ask.warm = value == "warm";
        }
        else if (word == "--reference")
            reference = value;
        else if (word == "--format")
        {
            // The format is kept as a number, and 0 has to stay WAV: the check of 32-bit after the
            // loop relies on it.
            if (value == "wav")
                ask.format = 0;
            else if (value == "aiff" || value == "aif")
                ask.format = 1;
            else if (value == "flac")
                ask.format = 2;
            else
                return fault("--format is wav, aiff or flac");
            formatGiven = true;
        }
        else if (word == "--bits")
        {
            // count bounds the number but lets 20 through, so the three depths are compared as
            // well.
            auto const bits = count(value, 16, 32);
            if (! bits || (*bits != 16 && *bits != 24 && *bits != 32))
                return fault("--bits is 16, 24 or 32");
            ask.bits = *bits;
        }
        else if (word == "--workers")
        {
            auto const workers = count(value, 1, 64);
            if (! workers)
                return fault("--workers is a count from 1 to 64");
            ask.workers = *workers;
        }
        else if (word.empty() || word[0] != '-')
            ask.sources.push_back(word);
        else
            return fault("unknown option " + echoed(word));
    }

    if (list)
        return ask;
    // The clash is only looked for when --format was given, and after the loop, so that --bits 32
    // --format flac and the reverse order are refused alike.
    if (ask.bits == 32 && formatGiven && ask.format != 0)
        return fault("32-bit is float, WAV only");
    if (ask.sources.empty())
        return fault("no file named");
    if (! reference.empty())
    {
        // A reference needs no targets: the ask goes back without any, and execute has askOf
        // complete it from the plan.
        if (targetWords.empty() && ! ask.lufs && ! ask.tp)
            return ask;
        return fault("--reference takes its loudness and ceiling from the reference: no --target, --lufs or --tp "
                     "beside it");
    }
    if (targetWords.empty())
        return fault(ask.lufs || ask.tp
                         ? "name a target: --lufs and --tp go with --target own"
                         : "name a target: --target dense, --target spotify,cd or --target by-ear (--list lists them)");

    TargetNames const names(TargetNames::offered());
    std::string refused;
    ask.targets = names.resolve(targetWords, refused, kLister);
    if (! refused.empty())
        return fault(refused);
    if (auto sentence = TargetNames::numbersRefusal(ask.targets, { ask.lufs, ask.tp }, "--lufs", "--tp", "--target own");
        ! sentence.empty())
        return fault(sentence);
    return ask;
}

// The index into made also picks the label, so labels needs at least as many entries. Without a
// plan each report is followed by its own errors; with one there is a single report for all
// masters, so their errors come after it. out is flushed before an error is written, which keeps
// the two streams in step on a terminal.
void writeReports(std::ostream& out, std::ostream& err, std::vector<std::string> const& labels,
                  std::vector<MasterMade> const& made, ReferencePlan const* plan)
{
    auto const clippedLine = [&](std::size_t i) {
        err << labels[i] << ": " << kClippedSource << ". --force masters it anyway\n";
        err.flush();
    };
    // A master made but not written (a full disk, a folder that refuses it) is a failure of the
    // run: said on the error stream with the system's reason, beside its report.
    auto const unwrittenLines = [&](std::size_t i) {
        auto const& m = made[i];
        // A result without a file, but with a problem, is a master that was made and not written.
        // One without a result gets no line here. The precise master is checked on its own, as it
        // may fail where the first one succeeded.
        if (m.result && m.file.empty() && ! m.problem.empty())
            err << labels[i] << ": " << echoedIn(m.problem, m.source) << '\n';
        if (m.precise && m.precise->result && m.precise->file.empty() && ! m.precise->problem.empty())
            err << labels[i] << " (precise): " << echoedIn(m.precise->problem, m.source) << '\n';
        err.flush();
    };
    if (plan)
    {
        write(out, *plan, made);
        out.flush();
        for (std::size_t i = 0; i < made.size(); ++i)
        {
            if (made[i].clipped)
                clippedLine(i);
            unwrittenLines(i);
        }
    }
    else
        for (std::size_t i = 0; i < made.size(); ++i)
        {
            if (i > 0)
                out << '\n';
            mastertext::write(out, made[i]);
            out.flush();
            if (made[i].clipped)
                clippedLine(i);
            unwrittenLines(i);
        }
    out.flush();
}

namespace {

// A signal can arrive at any moment, so the handler only stores into a volatile sig_atomic_t,
// which the language allows there. 0 means that no signal came; a second signal replaces the
// first.
volatile std::sig_atomic_t caughtSignal = 0;

extern "C" void noteSignal(int number)
{
    caughtSignal = number;
}

/** While it lives, SIGINT and SIGTERM only note themselves for the run to stop on. */
class SignalStop
{
public:
    SignalStop()
    {
        // Clears what an earlier run left before the handlers are in place; the other way round, a
        // signal that came in between would be lost. sa_flags stays 0, so a blocking system call
        // may return early with EINTR.
        caughtSignal = 0;
        struct sigaction note{};
        note.sa_handler = noteSignal;
        sigemptyset(&note.sa_mask);
        sigaction(SIGINT, &note, &oldInterrupt);
        sigaction(SIGTERM, &note, &oldTerminate);
    }
    ~SignalStop()
    {
        // Puts back the actions that held before, which execute relies on when it raises the
        // signal again.
        sigaction(SIGINT, &oldInterrupt, nullptr);
        sigaction(SIGTERM, &oldTerminate, nullptr);
    }
    SignalStop(SignalStop const&) = delete;
    SignalStop& operator=(SignalStop const&) = delete;

    static int caught() { return caughtSignal; }

private:
    struct sigaction oldInterrupt{};
    struct sigaction oldTerminate{};
};

} // namespace

int MasterCommand::execute(std::vector<std::string> const& args, std::ostream& out, std::ostream& err)
{
    bool list = false;
    std::string reference;
    std::string error;
    auto ask = parse(args, list, reference, error);

    // list is looked at before ask: for --list --bits 20, parse fails at the depth, yet list is
    // already true and the table is printed with exit code 0. For --bits 20 --list the fault comes
    // first and the code is 2.
    if (list)
    {
        targetlist::write(out, TargetNames::offered(), targetlist::kCommandClosing);
        out.flush();
        return 0;
    }
    if (! ask)
    {
        err << error << '\n';
        return 2;
    }

    std::optional<ReferencePlan> plan;
    if (! reference.empty())
    {
        std::string problem;
        plan = planOf(reference, problem);
        if (! plan)
        {
            err << oneLine(problem) << '\n';
            return 1;
        }
        ask = askOf(*plan, std::move(*ask));
    }

    MasterRun run(std::move(*ask));
    // Progress goes straight to the standard error stream, without the command's line prefix.
    vantrel::shell::ConsolePrinter printer(run.labels, stderr);
    std::vector<MasterMade> made;
    {
        // An interrupt or a termination stops every master and every write, so that nothing
        // half-written stays; the process then ends by that signal, as it would have.
        SignalStop const signals;
        made = run.run(&printer, [](vantrel::MasterBoard const&) { return SignalStop::caught() != 0; });
    }
    // raise has to come after the block: inside it, noteSignal would catch the signal again and
    // the process would go on.
    if (SignalStop::caught() != 0)
        std::raise(SignalStop::caught());

    writeReports(out, err, run.labels, made, plan ? &*plan : nullptr);
    out.flush();

    // One master without a file is enough for 1, even when the others were written.
    for (auto const& one : made)
        if (one.file.empty())
            return 1;
    return 0;
}

} // namespace orvello::cli::master
