#pragma once

#include "appkit/ProductCard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvello::meter {

class TrackModel;
class TrackScreen;

/** What makes one program of the shell: identity, window sizes, which shell parts show, the
    screen, a start hook, the logo and the credits. A plain record, copied freely. */
struct AppFace
{
    korvane::appkit::ProductCard card;
    std::uint32_t accent = 0;
    std::function<std::unique_ptr<TrackScreen>(TrackModel&)> makeScreen;
    int width = 1280;
    int height = 720;
    int minWidth = 1280;
    int minHeight = 640;
    bool fixedAspect = false;
    bool screenFillsContent = false;
    bool playerShowsFile = true;
    bool showsPlayer = true;
    bool fileLineShowsForm = true;
    bool showsWaveViewBar = false;
    bool playerShowsListen = true;
    bool toolbarInHeader = false;
    bool titleNamesTrack = false;
    bool web = false;
    bool offersOtherProducts = true;
    bool asksUsageData = false;
    /** UTF-8. */
    std::string displayName;
    std::function<void()> onStart;
    std::function<void(juce::Graphics&, float centreX, float centreY, float size)> paintLogo;
    std::vector<std::string> credits;

    /** The display name, or the maker and product joined by a space with every straight
        apostrophe made typographic. */
    std::string nameOf() const;
};

} // namespace orvello::meter
