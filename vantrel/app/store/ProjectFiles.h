#pragma once

#include <juce_core/juce_core.h>

namespace orvello::vantrel
{

/**
    The one gateway through which project files are placed, removed and moved to the Trash. Every
    finished project file (a kept copy, a master) reaches its final name through place(), every
    deletion goes through remove() or removeForGood() and every trashing through trash().
    Callable from any thread.
*/
class ProjectFiles
{
public:
    /** Follows project files as the gateway writes and removes them. Operations are called on
        the thread that did the work. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** A file was placed under its final name, or committed. */
        virtual void fileWritten(const juce::File&) {}
        /** A file was deleted or moved to the Trash. */
        virtual void fileGone(const juce::File&) {}
    };

    /** Moves from to to, never replacing anything: when anything (a file, a folder, a link)
        already lies at to, the answer is false and both stay as they are. Tells the listener
        fileWritten with to on success. */
    static bool place(const juce::File& from, const juce::File& to);

    /** Tells the listener fileWritten with the file, nothing else. */
    static void written(const juce::File& file);

    /** Deletes the file (or an empty folder); tells the listener fileGone on success. */
    static bool remove(const juce::File& file);

    /** Moves the file or folder, whole, into the user's Trash (the freedesktop home Trash, or
        the Trash of the volume it lies on, with a record of where it lay, so that it can be given
        back). Never copies: false when no Trash can take it, error (when given) then set to
        EXDEV, or to the errno of the step that failed. Tells the listener fileGone on success. */
    static bool trash(const juce::File& file, int* error = nullptr);

    /** Deletes the file or folder for good, a folder with everything in it (links themselves,
        never what they lead to): only for what no Trash takes, once the user said to. Tells the
        listener fileGone on success; false with error (when given) set to the errno of what
        failed, what was deleted before that staying deleted. */
    static bool removeForGood(const juce::File& file, int* error = nullptr);

    /** Whether what trash() moved can be brought back from the Trash: always true. */
    static bool trashGivesBack();

    /** Installs the listener (null removes it). The listener must outlive its installation. */
    static void listen(Listener* listener);
};

} // namespace orvello::vantrel
