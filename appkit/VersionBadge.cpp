/*
 * Draws the version label and shows the about panel in one of two places, with a fresh panel from
 * makePanel() for each showing. showAbout() puts it into an AboutOverlay that the badge owns and
 * lays over the host; showPopup() hands it to a call-out box, which then owns it. Closing the
 * overlay, from the panel or from the dimmed area, ends in the same posted call that resets the
 * badge's pointer.
 */
#include "appkit/VersionBadge.h"

#include "appkit/TextFill.h"
#include "appkit/about/AboutTexts.h"
#include "appkit/i18n/KitTexts.h"

namespace korvane::appkit
{

VersionBadge::Config::Config() : privacyNote (i18n::kGithubPrivacyNote) {}

VersionBadge::VersionBadge (UpdateChecker& updateChecker, Config badgeConfig, juce::String formatWord)
    : checker (updateChecker), config (std::move (badgeConfig)), format (std::move (formatWord))
{
    // A string_view need not end in a zero, so the length is passed along. A straight apostrophe
    // becomes the curly U+2019; a product already set in the config is left as it is.
    if (config.productCard && config.product.isEmpty())
        config.product = juce::String::fromUTF8 (config.productCard->productName.data(),
                                                 static_cast<int> (config.productCard->productName.size()))
                             .replace ("'", juce::String::charToString (static_cast<juce::juce_wchar> (0x2019)));

    setMouseCursor (juce::MouseCursor::PointingHandCursor);

    const NamedValue values[] = { { "product", config.product },
                                  { "version", about::displayVersion (checker.config().version) },
                                  { "format", format } };
    // Translated first and filled afterwards, so a translation may put the placeholders in another
    // order.
    setTooltip (fillNamed (i18n::tr ("{product} {version} ({format}). Click for updates"), values));
}

VersionBadge::~VersionBadge() { overlay.reset(); }

std::unique_ptr<VersionBadge::Panel> VersionBadge::makePanel()
{
    return std::make_unique<Panel> (*this, config, format, typeface);
}

void VersionBadge::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const bool newer = checker.knowsNewer();
    const auto version = about::displayVersion (checker.config().version);
    const float split = 0.56f * bounds.getHeight();

    const juce::Font versionFont (14.0f, juce::Font::bold);
    g.setFont (versionFont);
    g.setColour (newer ? config.linkInk : juce::Colour (0xff8a8a92));
    g.drawText (version, bounds.withHeight (split), juce::Justification::centredLeft, false);

    g.setFont (juce::Font (10.0f, juce::Font::bold));
    g.setColour (config.frameInk.withAlpha (0.9f));
    g.drawText (format, bounds.withTrimmedTop (split), juce::Justification::centredLeft, false);

    if (newer)
    {
        const float tw = Panel::textWidth (versionFont, version);
        g.setColour (config.highlightInk);
        // The dot's centre lies at 0.28 of the height, the middle of the version line that fills
        // the upper 0.56; 3 is half its diameter. At height 50 the centre is at 14 and the top
        // edge at 11.
        g.fillEllipse (bounds.getX() + tw + 4.0f, bounds.getY() + 0.28f * bounds.getHeight() - 3.0f, 6.0f, 6.0f);
    }
}

void VersionBadge::mouseUp (const juce::MouseEvent& event)
{
    if (getLocalBounds().contains (event.getPosition()))
        showPopup (0);
}

void VersionBadge::showAbout (juce::Component* host, Page page)
{
    if (host == nullptr)
        host = getTopLevelComponent();

    if (host == this)
    {
        showPopup (page);
        return;
    }

    auto panel = makePanel();
    panel->showPage (page);

    auto* shown = panel.get();
    // Takes over the panel, which stays reachable through shown, and replaces an overlay that is
    // still open, so a badge has at most one.
    overlay = std::make_unique<AboutOverlay> (std::move (panel), *host);

    // Deleting later, not inside the call, lets the click or key handler that asked finish.
    const auto close = [safe = juce::Component::SafePointer<VersionBadge> (this)] {
        juce::MessageManager::callAsync ([safe] {
            if (safe != nullptr)
                safe->overlay.reset();
        });
    };

    shown->onClose = close;
    shown->inOverlay = true;
    shown->closeButton.setVisible (true);
    overlay->onClose = close;
    // As a child of the host the overlay would take the host's look and feel; this gives it the
    // badge's.
    overlay->setLookAndFeel (&getLookAndFeel());
    host->addAndMakeVisible (*overlay);
    overlay->toFront (true);
    overlay->grabKeyboardFocus();
}

void VersionBadge::showPopup (Page page)
{
    auto panel = makePanel();
    panel->showPage (page);
    panel->setLookAndFeel (&getLookAndFeel());

    // The area must be in the parent's coordinates. A badge without a parent serves as its own,
    // with its local bounds.
    auto* parent = getParentComponent() != nullptr ? getTopLevelComponent() : this;
    const auto area = parent == this ? getLocalBounds() : parent->getLocalArea (this, getLocalBounds());
    juce::CallOutBox::launchAsynchronously (std::move (panel), area, parent);
}

VersionBadge::AboutOverlay::AboutOverlay (std::unique_ptr<Panel> aboutPanel, juce::Component& hostComponent)
    : panel (std::move (aboutPanel)), host (hostComponent)
{
    addAndMakeVisible (*panel);
    setWantsKeyboardFocus (true);
    // Leads to resized(), which centres the panel; from then on the listener keeps the overlay at
    // the host's size.
    setBounds (host.getLocalBounds());
    host.addComponentListener (this);
}

VersionBadge::AboutOverlay::~AboutOverlay()
{
    host.removeComponentListener (this);
    onClose = nullptr;
    panel.reset();
}

void VersionBadge::AboutOverlay::componentMovedOrResized (juce::Component&, bool, bool)
{
    setBounds (host.getLocalBounds());
}

void VersionBadge::AboutOverlay::resized()
{
    // A 400 by 300 panel in an 800 by 600 host lands at (200, 150).
    if (panel != nullptr)
        panel->setTopLeftPosition ((getWidth() - panel->getWidth()) / 2, (getHeight() - panel->getHeight()) / 2);
}

// Centres the panel again when it changes size. The move calls this once more, but the position is
// then unchanged and the calls end.
void VersionBadge::AboutOverlay::childBoundsChanged (juce::Component*) { resized(); }

void VersionBadge::AboutOverlay::paint (juce::Graphics& g) { g.fillAll (juce::Colours::black.withAlpha (0.22f)); }

void VersionBadge::AboutOverlay::mouseDown (const juce::MouseEvent& event)
{
    if (event.eventComponent == this && onClose)
        onClose();
}

bool VersionBadge::AboutOverlay::keyPressed (const juce::KeyPress& key)
{
    // Other keys are passed on; Escape counts as handled even when onClose is empty.
    if (key != juce::KeyPress::escapeKey)
        return false;

    if (onClose)
        onClose();

    return true;
}

} // namespace korvane::appkit
