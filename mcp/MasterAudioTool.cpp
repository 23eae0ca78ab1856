/*
 * Runs one mastering call from its JSON arguments to an answer in text and structured form.
 * readAsk turns the arguments into a MasterAsk or a refusal, a MasterRun then makes one master per
 * source and target, and the results are written out twice, as text blocks and as JSON objects in
 * the same order. While the run works, its callback reports progress and looks for a stop, which
 * can come from cancel through stopRequest or from the call's context. The answer also carries a
 * way to delete the files it names. The descriptions and schemas tell an assistant what readAsk
 * accepts, so they have to follow its checks.
 */
#include "mcp/MasterAudioTool.h"

#include "cli/master/MasterText.h"
#include "cli/master/TargetNames.h"
#include "mcp/MasterArgs.h"
#include "mcp/MasterJson.h"
#include "mcp/ToolConventions.h"
#include "mcp/WorkProgress.h"
#include "measure/json/JsonWriter.h"

#include <cmath>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace orvello::mcp {

namespace {

using cli::master::MasterAsk;
using cli::master::MasterMade;
using cli::master::TargetNames;

// Serves for a missing source and for missing targets alike, so it names both and shows a complete
// call.
char const* const noSources
    = "give path (an absolute path of an audio file) or files (several), and targets (names from master_targets), e.g. "
      "{\"path\": \"/Users/me/Music/song.wav\", \"targets\": [\"spotify\", \"dense\"]}";

using masterargs::present;

/** A finite JSON number; nothing when absent; false when present and anything else. */
bool readNumber(juce::var const& value, std::optional<double>& out)
{
    // Absence is success and leaves out untouched, so an optional that came in empty stays empty
    // and "not given" remains distinct from a given number such as -14.
    if (! present(value))
        return true;
    if (! (value.isInt() || value.isInt64() || value.isDouble()))
        return false;
    double const number = static_cast<double>(value);
    // NaN and infinity are refused here because later range comparisons could not be relied on to
    // catch a NaN.
    if (! std::isfinite(number))
        return false;
    out = number;
    return true;
}

/** Reads every argument into the ask; false with the refusal in error. */
bool readAsk(juce::var const& arguments, MasterAsk& ask, std::string& error)
{
    // The order of the checks decides which refusal the user sees when several arguments are bad:
    // sources, targets, the two numbers, the switches, then the delivery form.
    if (! masterargs::readSources(arguments, ask.sources, error, noSources))
        return false;

    // A null pointer covers both an absent targets and one that is no array, e.g. the bare string
    // "spotify".
    auto const* targets = arguments["targets"].getArray();
    if (targets == nullptr || targets->isEmpty())
    {
        error = noSources;
        return false;
    }
    std::vector<std::string> names;
    for (auto const& target : *targets)
    {
        if (! target.isString())
        {
            error = "targets: names, as strings";
            return false;
        }
        names.push_back(target.toString().toStdString());
    }
    TargetNames const offered(TargetNames::offered());
    // resolve gets error to fill, and an empty result is the sign of a refusal; the names were
    // checked to be at least one, so an empty list here does not mean that nothing was asked for.
    ask.targets = offered.resolve(names, error, "master_targets");
    if (ask.targets.empty())
        return false;

    if (! readNumber(arguments["lufs"], ask.lufs))
    {
        error = "lufs: a number";
        return false;
    }
    if (! readNumber(arguments["tp"], ask.tp))
    {
        error = "tp: a number";
        return false;
    }
    // This needs the resolved targets and both numbers, so it must stay below them: whether lufs
    // or tp may be given depends on the targets, as with own as the only target. An empty sentence
    // means there is nothing to refuse.
    if (auto sentence = TargetNames::numbersRefusal(ask.targets, { ask.lufs, ask.tp }, "lufs", "tp", "the target own");
        ! sentence.empty())
    {
        error = std::move(sentence);
        return false;
    }

    // Read before precise, which may raise it: damage false with precise true ends as damage true,
    // since the careful master's search works with damage grades. Reading them the other way round
    // would let damage false undo that.
    ask.damage = static_cast<bool>(arguments["damage"]);
    if (auto const precise = arguments["precise"]; present(precise))
    {
        if (! precise.isBool())
        {
            error = "precise: true or false";
            return false;
        }
        ask.precise = static_cast<bool>(precise);
        if (ask.precise)
            ask.damage = true;
    }
    if (auto const saturation = arguments["saturation"]; present(saturation))
    {
        // A value that is no string becomes an empty word and is refused by the same test as an
        // unknown word.
        auto const word = saturation.isString() ? saturation.toString().toStdString() : std::string();
        if (word != "neutral" && word != "warm")
        {
            error = "saturation: neutral or warm";
            return false;
        }
        ask.warm = word == "warm";
    }
    // The ask has its targets and sources by now; what remains is the folder, format, bits and
    // force, whose refusal is passed on as this function's own.
    return masterargs::readDelivery(arguments, ask, error);
}

} // namespace

MasterAudioTool::MasterAudioTool(cli::master::MasterRun::Engines engines)
    : engines(std::move(engines))
{
}

juce::String MasterAudioTool::name() const
{
    return "master_audio";
}

juce::String MasterAudioTool::title() const
{
    return "Master audio";
}

juce::String MasterAudioTool::description() const
{
    // Read by the assistant that chooses the tool and fills its arguments. The limits told here,
    // such as lufs and tp going with own alone, are checked in readAsk; a change there needs its
    // words changed here and in inputSchema.
    return "Masters audio files on this computer: makes them louder, maximizes them, or masters them for Spotify, Apple "
           "Music, YouTube, CD, club, vinyl or another target, with Mirrowen Vantrel's engine. Each master is written as "
           "a new file beside its source (or into out_dir), e.g. \"song (Spotify).wav\", at the target's sample rate and "
           "bit depth (CD: 44.1 kHz, 16-bit, dithered) unless format or bits say otherwise; nothing is overwritten and "
           "nothing is uploaded. path is one file, files several. targets: names from master_targets, e.g. spotify, "
           "apple-music, all-streaming, cd, club, own; or clean, dense, extreme for as loud as it gets (Clean, Dense, "
           "Extreme), from clean to extreme; by-ear makes those three to compare, saturation warm gives them tape "
           "warmth. lufs and tp are Own's loudness and true-peak ceiling: only when own is the only target. A master "
           "that does not land on its target's loudness says how far from it and why. A source that clips is refused "
           "for a target that would make it louder, unless force is true. Every target of every file runs at once: "
           "about a minute for four masters of a two-minute song. Put every target and every file of one request into "
           "one call (own with lufs or tp in a call of its own): calls run one at a time, so a call queued behind "
           "others can time out before it starts. "
           "Returns per master the file and its LUFS, true peak, LRA, PLR, gain and the devices "
           "used, and the engine's words when a target cannot be reached. precise: also a more careful master beside "
           "each one, before the steep break in damage per LU, e.g. \"song (Dense, precise).wav\"; it takes about 3x "
           "the time.";
}

juce::var MasterAudioTool::inputSchema() const
{
    // Takes a juce::String because the lufs and tp descriptions are put together at run time from
    // TargetNames' ranges, the class that also judges those numbers in readAsk, so the ranges are
    // not typed a second time here.
    auto const described = [](char const* type, juce::String const& description) {
        return json::object({ { "type", type }, { "description", description } });
    };
    auto properties = json::object(
        { { "path", described("string", "absolute path of the audio file; ~ is the home folder. Give path or files") },
          { "files", masterargs::filesSchema(
                         "absolute paths of several audio files, each mastered for every target; in place of path") },
          { "targets", json::object({ { "type", "array" },
                                      { "items", json::object({ { "type", "string" } }) },
                                      { "minItems", 1 },
                                      { "description", "target names from master_targets, e.g. [\"spotify\", \"dense\"]; "
                                                       "by-ear: clean, dense and extreme" } }) },
          { "lufs", described("number", "Own's loudness, LUFS: " + fromUtf8(TargetNames::lufsRange())
                                            + "; only when own is the only target; -14 when absent") },
          { "tp", described("number", "Own's true-peak ceiling, dBTP: " + fromUtf8(TargetNames::tpRange())
                                          + "; only when own is the only target; -1 when absent") },
          { "out_dir", masterargs::outDirSchema() },
          { "damage", described("boolean", "also return each master's damage: its grade and a number from 0 (none) to 4 "
                                           "(the worst); false when absent") },
          { "precise", described("boolean", "also a more careful master beside each one, before the steep break in "
                                            "damage per LU (\"song (Dense, precise).wav\"), its outcome and evidence in "
                                            "`precise`; takes about 3x the time and grades the damage; false when absent") },
          { "saturation", json::object({ { "type", "string" },
                                         { "enum", juce::Array<juce::var> { "neutral", "warm" } },
                                         { "description", "the modes' saturation (clean, dense, extreme): neutral, or "
                                                          "warm (tape); a target is always neutral; neutral when absent" } }) },
          { "format", masterargs::formatSchema() },
          { "bits", masterargs::bitsSchema() },
          { "force", masterargs::forceSchema() } });
    // Only targets is required: path and files stand in for each other, and that either-or is left
    // to readSources. With additionalProperties false, an argument newly read in readAsk must be
    // listed above too, or a client that validates calls will reject it.
    return json::object({ { "type", "object" },
                          { "properties", properties },
                          { "required", juce::Array<juce::var> { "targets" } },
                          { "additionalProperties", false } });
}

juce::var MasterAudioTool::outputSchema() const
{
    // The items come from madeSchema, which describes the objects madeJson builds for call, so the
    // two have to agree field by field.
    return json::object({ { "type", "object" },
                          { "properties",
                            json::object({ { "masters", json::object({ { "type", "array" },
                                                                     { "description", "one master per file and target: "
                                                                                      "every target of the first file, "
                                                                                      "then every target of the next" },
                                                                     { "items", madeSchema() } }) } }) },
                          { "required", juce::Array<juce::var> { "masters" } } });
}

juce::var MasterAudioTool::annotations() const
{
    return writingAnnotations(title());
}

ToolResult MasterAudioTool::call(juce::var const& arguments, CallContext& context)
{
    // Clears a stop left by an earlier call; the flag belongs to the tool, not to the call, and
    // would otherwise end this run at its first callback.
    stopRequest.exchange(false);

    MasterAsk ask;
    std::string error;
    if (! readAsk(arguments, ask, error))
        return ToolResult::failure(fromUtf8(error));

    // Counted before the ask is moved into the run below. It uses the resolved targets, not the
    // names as given: 2 files with 3 resolved targets announce 6 masters.
    auto const count = ask.targets.size() * ask.sources.size();
    WorkProgress progress(context, "Mastering: ");
    progress.start("Making " + juce::String(static_cast<juce::int64>(count)) + " master(s)");

    // The ask is given away but engines is not moved, because the tool needs it again for the next
    // call.
    cli::master::MasterRun run(std::move(ask), engines);
    run.workersOption = false;
    auto const made = run.run(nullptr, [&](vantrel::MasterBoard const& board) {
        // Returning true ends the run. Both sources of a stop are looked at before reporting, so a
        // stopped call sends no further progress from here.
        if (stopRequest.load() || context.cancelled())
            return true;
        progress.report(run.overall(board));
        return false;
    });

    // Every job has its block and its object, in job order: an assistant can tell the user which
    // file failed and why. A source the user named is said cut (as write and madeJson cut it), so
    // each job adds a bounded size to the answer however long its path.
    std::ostringstream text;
    juce::Array<juce::var> masters;
    bool clipped = false;
    bool written = false;
    for (auto const& one : made)
    {
        // Both flags gather over all jobs: one clipped source is enough for the hint below, and
        // one written file is enough for the answer to count as a success.
        clipped = clipped || one.clipped;
        written = written || ! one.file.empty();
        // The array still lacks this job, so it is empty just for the first block: a separating
        // newline goes between blocks and not before the first.
        if (! masters.isEmpty())
            text << '\n';
        cli::master::mastertext::write(text, one);
        masters.add(madeJson(one));
    }
    // Said once after the blocks, however many sources clipped, so that the way out does not
    // repeat for every target.
    if (clipped)
        text << '\n' << cli::master::kClippedSource << ": force true masters it anyway\n";

    ToolResult result;
    result.text = fromUtf8(text.str()).trimEnd();
    result.structured = json::object({ { "masters", masters } });
    // An error only when no job wrote a file. With 4 jobs of which 3 were refused, the answer is a
    // success and the refusals are told in their own blocks.
    result.isError = ! written;
    // A cancel that comes after the run's last look drops this answer: the masters it names go
    // then, as a stopped run's do.
    std::vector<std::string> files;
    // writtenFiles is asked for each job because one job can name more than one path, as a careful
    // master has a file of its own.
    for (auto const& one : made)
        for (auto& file : cli::master::writtenFiles(one))
            files.push_back(std::move(file));
    // The list is captured by value: the function runs after call has returned, when the local
    // vector is gone. With nothing written, takeBack stays unset. A file that has already been
    // removed does no harm, as unlink then fails and its result is not used.
    if (! files.empty())
        result.takeBack = [files] {
            for (auto const& file : files)
                ::unlink(file.c_str());
        };
    // Completion is reported only for a run that wrote something and was not stopped, so a stopped
    // or wholly refused call does not show as finished.
    if (written && ! stopRequest.load() && ! context.cancelled())
        progress.done();
    return result;
}

void MasterAudioTool::cancel()
{
    // Just raises the flag and returns without waiting for the run. It is atomic because call
    // reads it while working; the run's callback sees it at its next turn, and call looks once
    // more before reporting completion.
    stopRequest.exchange(true);
}

} // namespace orvello::mcp
