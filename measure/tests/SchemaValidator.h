#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <utility>
#include <vector>

namespace orvello::test
{

// Writes each text to a file of its own in a fresh folder and runs the outside validator on them;
// answers the validator's exit code and output.
inline std::pair<int, std::string> validateJson (const std::string& schema, const std::vector<std::string>& documents)
{
    const juce::TemporaryFile folder;
    const auto dir = folder.getFile();
    dir.createDirectory();

    juce::StringArray args { "python3", VANTREL_SOURCE_DIR "/measure/tests/validate_json.py" };
    const auto save = [&] (const std::string& name, const std::string& text) {
        const auto file = dir.getChildFile (name);
        file.replaceWithData (text.data(), text.size());
        args.add (file.getFullPathName());
    };
    save ("schema.json", schema);
    for (size_t i = 0; i < documents.size(); ++i)
        save ("document" + std::to_string (i) + ".json", documents[i]);

    juce::ChildProcess process;
    if (! process.start (args))
        return { -1, "python3 did not start" };
    const auto output = process.readAllProcessOutput().toStdString();
    process.waitForProcessToFinish (30000);
    const int code = static_cast<int> (process.getExitCode());
    dir.deleteRecursively();
    return { code, output };
}

} // namespace orvello::test
