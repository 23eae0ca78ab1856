/*
 * Builds the inside of the main window from a face and places its parts. The constructor makes the
 * optional parts the face asks for and wires clicks to hooks, which are looked up at click time
 * and may be set later. resized() then picks the web, line or two-row layout. In the two-row
 * layout the header is placed first, because fitPlayer() measures the space between its blister
 * and the stamp. Track changes arrive through the model's listener and go out as a new title.
 */
#include "meter/view/AppContent.h"

#include "measure/picture/Theme.h"

#include <algorithm>

namespace orvello::meter
{
namespace
{

// The resting colour shared by the header's dim text, the stamp and the header buttons.
constexpr juce::uint32 kIdleInk = 0xffa8a8b8;

juce::String textOf (std::string_view text)
{
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}

/** The header's colours in the window's theme; no typeface of its own. */
korvane::appkit::chrome::ChromeTheme headerTheme()
{
    korvane::appkit::chrome::ChromeTheme t;
    t.background = theme::kPanel;
    t.edge = theme::kEdge;
    t.accent = theme::kAccent;
    t.signal = juce::Colour (0xffff8a3d);
    t.text = juce::Colours::white;
    t.dim = juce::Colour (kIdleInk);
    t.bright = juce::Colours::white;
    return t;
}

/** One 60 px line when the screen's toolbar sits in the header, else a 30 px bar whose blister
    reaches 50 px down beside the player line. */
korvane::appkit::chrome::ChromeSizes headerSizes (AppFace const& face)
{
    if (face.toolbarInHeader)
        return { 59.0f, 60.0f, false };
    return { 30.0f, 50.0f, false };
}

} // namespace

AppContent::AppContent (TrackModel& trackModel, korvane::appkit::UpdateChecker& checker, AppFace const& face)
    : model (trackModel),
      displayName (juce::String::fromUTF8 (face.nameOf().c_str())),
      product (textOf (face.card.productName)),
      lineLayout (face.toolbarInHeader && ! face.web),
      titleNamesTrack (face.titleNamesTrack),
      web (face.web),
      header (face.card, [] (juce::Graphics&, juce::Rectangle<float>, bool) {}, headerTheme(), headerSizes (face), 1),
      player (trackModel),
      stamp (checker, "Standalone"),
      screen (face.makeScreen (trackModel)),
      screenFillsContent (face.screenFillsContent)
{
    tips.setLookAndFeel (&tipLook);
    tips.setOpaque (false);

    // The header's menus (the window menu bar, its menus, the share menu) list translated words:
    // they take the text face, which has every letter of the twelve languages, and not the
    // wordmark's typeface, which has the Western European letters alone.
    if (auto textFace = theme::embeddedTypeface (juce::Font::plain))
    {
        header.menuLook.typeface = textFace;
        header.menuLook.tracking = 0.0f;
    }

    header.mark.setTitle (product);
    // Raises the scale to at least 1.6 and keeps a larger one. The resized() call after it lays
    // the header out at the new scale, before the blister's edge is used to place other parts.
    header.mark.setProductScale (std::max (1.6f, header.mark.productScale));
    header.resized();
    header.compare.setVisible (false);
    header.presets.setVisible (false);

    player.onWidthChanged = [this] { fitPlayer(); };
    player.setShowsFile (face.playerShowsFile);
    player.setShowsListen (face.playerShowsListen);

    // The header's theme has no typeface of its own, so the stamp keeps its default font.
    stamp.typeface = nullptr;
    // Set before pinRight() measures the stamp's text further down.
    stamp.tracking = 0.06f;
    stamp.inks = { juce::Colour (kIdleInk), juce::Colours::white, juce::Colour (0xffff8a3d) };
    stamp.onClick = [this] {
        if (onAbout)
            onAbout();
    };

    words.tip (fullScreenButton, "fullScreenTip");
    words.tip (outputButton, "outputTip");
    words.tip (shareButton, "shareTip");

    fullScreenButton.ink = juce::Colour (kIdleInk);
    // This button has its ink swapped by hand on hover and press; the two glyph buttons below are
    // given a hoverInk instead.
    fullScreenButton.onStateChange = [this] {
        const bool lit = fullScreenButton.isOver() || fullScreenButton.isDown();
        fullScreenButton.ink = lit ? juce::Colours::white : juce::Colour (kIdleInk);
        fullScreenButton.repaint();
    };
    fullScreenButton.onClick = [this] {
        if (onFullScreen)
            onFullScreen();
    };
    for (auto* button : { &shareButton, &outputButton })
    {
        button->ink = juce::Colour (kIdleInk);
        button->hoverInk = juce::Colours::white;
    }
    shareButton.onClick = [this] {
        if (onShare)
            onShare();
    };
    outputButton.onClick = [this] {
        if (onOutput)
            onOutput();
    };

    // Every text may have a new width in the new language: lay everything out again once the
    // new words are in place.
    words.add ([safe = juce::Component::SafePointer<AppContent> (this)] {
        // Deferred to the message queue so that it runs after the present round of language
        // notices. The SafePointer turns it into nothing if the content is deleted before then.
        juce::MessageManager::callAsync ([safe] {
            if (auto* content = safe.getComponent())
                layOutAgain (*content);
        });
    });

    // The line layout adds and places the output button itself, so the header's slots are left
    // alone there.
    if (! lineLayout && ! web)
        pinRight();

    addAndMakeVisible (*screen);
    // Added hidden, with visibility decided on the next line. Even when not shown, the header
    // still supplies menuLook.
    addChildComponent (header);
    header.setVisible (! web);
    addChildComponent (player);
    player.setVisible (face.showsPlayer && ! web);

    // The separate file line is made only where neither the player nor the window title already
    // names the file.
    if (! face.playerShowsFile && ! titleNamesTrack && ! web)
    {
        fileLine = std::make_unique<FileLine> (model);
        // Goes through the player's hook at click time, so one onOpen serves both places and may
        // be set after construction.
        fileLine->onOpen = [this] {
            if (player.onOpen)
                player.onOpen();
        };
        fileLine->setShowsForm (face.fileLineShowsForm);
        addAndMakeVisible (*fileLine);
    }

    if (face.showsWaveViewBar)
    {
        // Borrows the header's look; the header is declared earlier in the class and is therefore
        // destroyed later.
        waveViewBar = std::make_unique<WaveViewBar> (model, &header.menuLook);
        addAndMakeVisible (*waveViewBar);
    }

    if (lineLayout)
    {
        // A plain pointer that this class never deletes. It may be null, and layOutLine() then
        // leaves the space empty.
        toolbar = screen->takeToolbar();
        if (toolbar != nullptr)
            addAndMakeVisible (toolbar);

        outputButton.outlineScale = 0.62f;
        outputButton.ink = theme::kText;
        outputButton.hoverInk = juce::Colours::white;
        addAndMakeVisible (outputButton);

        // The second argument is a question and not a value, so a newer version found later can
        // still show.
        screen->showVersion (versionTextOf (checker.config().version), [&checker] { return checker.knowsNewer(); });
        screen->onVersion = [this] {
            if (onAbout)
                onAbout();
        };
    }

    // The tooltip window became a child before the parts added above, which would otherwise cover
    // it.
    tips.toFront (false);
    model.addListener (this);
    // Last on purpose: setting the size calls resized(), which needs the screen, the toolbar and
    // the optional bars in place.
    setSize (face.width, face.height);
}

AppContent::~AppContent()
{
    // Stops track notices before the members they would reach are destroyed.
    model.removeListener (this);
    tips.setLookAndFeel (nullptr);
}

juce::String AppContent::title() const
{
    if (titleNamesTrack && model.track().has_value())
    {
        // With "/music/a.wav" held, the title is "a.wav", the dash and the product. A path without
        // a slash is used whole.
        const auto path = juce::String::fromUTF8 (model.track()->file.c_str());
        return path.fromLastOccurrenceOf ("/", false, false) + juce::String::fromUTF8 (" \u2014 ") + product;
    }
    return displayName;
}

void AppContent::trackChanged()
{
    if (onTitle)
        onTitle (title());
}

void AppContent::setPlaying (bool playing)
{
    player.setPlaying (playing);
    screen->showPlaying (playing);
}

void AppContent::setNameMenu (std::function<void (juce::Rectangle<int>)> menu)
{
    player.onNameMenu = menu;
    if (fileLine != nullptr)
    {
        fileLine->onNameMenu = menu;
        fileLine->repaint();
    }
    // The name menu may change the player's preferred width, so the row is measured again.
    fitPlayer();
}

juce::String AppContent::versionTextOf (juce::String const& version)
{
    return korvane::appkit::VersionStamp::shortTextOf (version);
}

// The stamp's width is worked out at the time of the call: a text 80 px wide gives a slot of 95
// px, or 108 px when stamp.newer is set.
void AppContent::pinRight()
{
    // The header's slot 0 is its rightmost: the output button ends the row and the stamp starts
    // it, so the player line can run up to the stamp.
    const int stampWidth = juce::roundToInt (stamp.textWidth (stamp.longText)) + 15 + (stamp.newer ? 13 : 0);
    header.setRightSlot (3, &stamp, stampWidth);
    header.setRightSlot (2, &shareButton, 30);
    header.setRightSlot (1, &fullScreenButton, 30);
    header.setRightSlot (0, &outputButton, 30);
    header.underline.toFront (false);
}

void AppContent::fitPlayer()
{
    if (lineLayout || web)
        return;

    const int left = header.blister.getRight() + 2;
    const int stampX = stamp.getX();

    // With left at 200 and the stamp at 900, the player gets at most 660 px, or its preferred
    // width if that is less. The floor of 380 px wins even when the gap is smaller.
    player.setBounds (left, 0, std::max (380, std::min (stampX - left - 40, player.preferredWidth())), 30);

    if (fileLine != nullptr)
        fileLine->setBounds (left, 31, std::max (0, stampX - left), 19);

    if (waveViewBar != nullptr)
    {
        // Keeps 40 px free on both sides: a player ending at 700 and a stamp at 900 leave 120 px,
        // from 740 to 860. Without room the width is 0, never negative.
        const int right = player.getRight();
        waveViewBar->setBounds (right + 40, 0, std::max (0, std::min (stampX - right - 80, waveViewBar->preferredWidth())),
                                30);
    }
}

void AppContent::layOutLine()
{
    const int w = getWidth();
    header.setBounds (0, 0, w, 60);
    // Placed before the toolbar, whose width is derived from this button's left edge.
    outputButton.setBounds (w - 38, 14, 30, 30);

    if (toolbar != nullptr)
    {
        // Starts 29 px inside the blister's right edge and stops 4 px before the output button. In
        // a window 1000 px wide with the blister ending at 229, the toolbar runs from 200 to 958.
        const int x = header.blister.getRight() - 29;
        toolbar->setBounds (x, 0, std::max (0, outputButton.getX() - x - 4), 59);
    }

    screen->setBounds (0, 60, w, std::max (0, getHeight() - 60));
}

void AppContent::resized()
{
    if (web)
    {
        screen->setBounds (getLocalBounds());
        return;
    }

    if (lineLayout)
    {
        layOutLine();
        return;
    }

    header.setBounds (0, 0, getWidth(), 50);
    fitPlayer();

    // A screen that fills the content also lies under the 50 px header; otherwise it starts below
    // it.
    if (screenFillsContent)
        screen->setBounds (getLocalBounds());
    else
        screen->setBounds (0, 50, getWidth(), std::max (0, getHeight() - 50));
}

void AppContent::paint (juce::Graphics& g)
{
    g.fillAll (theme::kGround);
}

void AppContent::layOutAgain (juce::Component& component)
{
    // Called directly because setting unchanged bounds would not trigger it, and a new text width
    // leaves the bounds as they were. Parents go before children, so children work from their new
    // bounds.
    component.resized();
    for (auto* child : component.getChildren())
        layOutAgain (*child);
    component.repaint();
}

} // namespace orvello::meter
