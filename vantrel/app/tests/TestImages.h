#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>

namespace orvello::vantrel::test_images
{

/** Saves a test's picture as artefacts/<name> under the working directory, for a person to look at. */
void saveArtefact(juce::Image const& image, std::string const& name);

} // namespace orvello::vantrel::test_images
