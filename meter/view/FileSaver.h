#pragma once

#include "meter/view/ConfirmDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvello::meter
{

/**
    Writes a file that the user names: shows the save chooser, asks before replacing an existing
    file where the chooser does not ask itself, hands the file to the caller's writer and shows a
    failed write as a notice. Message thread only.
*/
class FileSaver
{
public:
    /** Writes the whole file and answers an empty text, or the text that tells what went wrong. */
    using Writer = std::function<juce::String (const juce::File&)>;

    FileSaver (ConfirmDialog& dialog, std::function<juce::Component&()> host);
    FileSaver (const FileSaver&) = delete;
    FileSaver& operator= (const FileSaver&) = delete;

    /** Whether the system's save chooser asks before replacing a file: not here, where the
        framework's chooser asks nothing without its own overwrite flag. */
    static bool systemChooserAsks();
    /** Save mode alone, without the framework's overwrite warning. */
    static int chooserFlags();

    /** Launches the chooser (destroying an older one); its answer goes to chosen. */
    void save (const juce::String& title, const juce::File& suggested, const juce::String& patterns,
               const juce::String& failureTitle, Writer writer);
    void chosen (const juce::File& file, const juce::String& failureTitle, Writer writer);
    static ConfirmDialog::Question replaceQuestion (const juce::File& file);
    void writeTo (const juce::File& file, const juce::String& failureTitle, const Writer& writer);

    bool systemAsks = systemChooserAsks();
    ConfirmDialog& dialog;
    std::function<juce::Component&()> host;
    std::unique_ptr<juce::FileChooser> chooser;
};

} // namespace orvello::meter
