/*
 * Writes a test's image as a PNG and skips the writing when the file cannot be opened.
 */
#include "TestImages.h"

namespace orvello::vantrel::test_images
{

void saveArtefact(juce::Image const& image, std::string const& name)
{
    auto const dir = juce::File::getCurrentWorkingDirectory().getChildFile("artefacts");
    dir.createDirectory();
    auto file = dir.getChildFile(name);
    // JUCE's file stream appends to an existing file, so the old picture goes first.
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream(image, out);
}

} // namespace orvello::vantrel::test_images
