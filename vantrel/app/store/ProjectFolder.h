#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace orvello::vantrel
{

/**
    A project's folder: one per source file, directly in the projects root, holding "project.db",
    the kept copy of the source (under the source's own name) and the master files ("#" + number +
    " " + legal target name + ".wav"). Files being written carry ".part" until they are placed.
*/
class ProjectFolder
{
public:
    /** One master file found in a folder. */
    struct Found
    {
        int number = 0;     ///< the master's number, from 1
        std::string name;   ///< the legal target name: the file name after its first blank, extension removed
        juce::File file;
    };

    /** The projects root: the user's Music folder ($XDG_MUSIC_DIR, else the desktop's own
        setting or ~/Music), then "Mirrowen", then "Vantrel". Made once per run; creates nothing. */
    static juce::File root();

    /** Whether the folder lies inside the root (at any depth, symbolic links resolved) and holds
        a file named "project.db". */
    static bool isProject(const juce::File& folder);

    /** The project folder of a source: its own parent when that is a project (a kept copy or a
        master opens its own project), else root / (legal name without extension + " " + the first
        six hexadecimal digits of the full path's 64-bit hash). Only computes the path. */
    static juce::File folderFor(const juce::File& source);

    /** Whether the project folder may go to the Trash while file is the open source: not when it
        is no project, nor when file is the folder or lies inside it, except when file is the
        project's own kept copy. */
    static bool mayTrash(const juce::File& folder, const juce::File& file);

    /** The folder of the source, created with its parents (a failure shows in later file work). */
    explicit ProjectFolder(const juce::File& source);

    /** folder / ("#" + n + " " + legal(targetName) + ".wav"); targetName is UTF-8. */
    juce::File masterFile(int n, const std::string& targetName) const;

    /** Where the kept copy of the file lies: folder / its name. */
    juce::File copyOf(const juce::File& file) const;

    /** Makes sure the kept copy of a regular source file exists: true when the source is the kept
        copy, or a file of the source's size already lies there; otherwise copies the source to
        "." + name + ".part", checking every write, and places it only when it holds the source's
        size. Never replaces what lies at the kept copy's name; a failed copy leaves no ".part".
        Runs on the file-work pool. */
    bool keepCopy(const juce::File& source) const;

    /** The regular files named like masters ("#* *.wav", letter case ignored) whose number is
        above 0, by number. Opens no file, so a pipe or a device among them cannot block it. */
    std::vector<Found> masters() const;

    /** Removes the masters' ".part" files ("#* *.wav.part", regular files only) that a killed run
        left before placing them. Only for a window alone on the project (`ProjectPresence`):
        another window's ".part" is its master being placed. The names removed. */
    std::vector<std::string> removeUnplacedParts() const;

    /** The project folder itself. */
    juce::File folder;
};

} // namespace orvello::vantrel
