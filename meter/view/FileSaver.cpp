/*
 * Takes a save from the chooser through an optional replace question to the caller's writer, and
 * reports a failure in the same dialog. Each step returns before the user answers, so the file,
 * failure title and writer travel by copy inside the callbacks.
 */
#include "meter/view/FileSaver.h"

#include "meter/i18n/Phrasebook.h"

namespace orvello::meter
{

FileSaver::FileSaver (ConfirmDialog& shownIn, std::function<juce::Component&()> hostOf)
    : dialog (shownIn), host (std::move (hostOf))
{
}

bool FileSaver::systemChooserAsks()
{
    return false;
}

int FileSaver::chooserFlags()
{
    return juce::FileBrowserComponent::saveMode;
}

void FileSaver::save (const juce::String& title, const juce::File& suggested, const juce::String& patterns,
                      const juce::String& failureTitle, Writer writer)
{
    // Held as a member because launchAsync returns at once and the chooser has to live until it is
    // answered.
    chooser = std::make_unique<juce::FileChooser> (title, suggested, patterns, true, false);
    chooser->launchAsync (chooserFlags(), [this, failureTitle, writer = std::move (writer)] (const juce::FileChooser& closed) {
        chosen (closed.getResult(), failureTitle, writer);
    });
}

void FileSaver::chosen (const juce::File& file, const juce::String& failureTitle, Writer writer)
{
    // A cancelled chooser answers with an empty file.
    if (file == juce::File())
        return;
    if (systemAsks || ! file.existsAsFile())
    {
        writeTo (file, failureTitle, writer);
        return;
    }
    dialog.ask (host(), replaceQuestion (file),
                [this, file, failureTitle, writer = std::move (writer)] { writeTo (file, failureTitle, writer); }, nullptr);
}

ConfirmDialog::Question FileSaver::replaceQuestion (const juce::File& file)
{
    ConfirmDialog::Question question;
    question.kind = ConfirmDialog::Kind::confirm;
    question.title = i18n::Phrasebook::shared().text ("replaceTitle");
    question.text = i18n::textWith ("replaceMessage", file.getFileName());
    question.actText = i18n::Phrasebook::shared().text ("replace");
    return question;
}

void FileSaver::writeTo (const juce::File& file, const juce::String& failureTitle, const Writer& writer)
{
    juce::String failure;
    // An exception derived from std::exception is shown like a returned failure text; other types
    // pass through. An empty writer counts as success.
    try
    {
        failure = writer ? writer (file) : juce::String();
    }
    catch (const std::exception& thrown)
    {
        failure = juce::String::fromUTF8 (thrown.what());
    }
    if (failure.isNotEmpty())
        dialog.ask (host(), ConfirmDialog::notice (failureTitle, failure), nullptr, nullptr);
}

} // namespace orvello::meter
