/*
 * Drives the version badge, its about panel and the overlay around it, and checks their texts,
 * sizes, painted pixels and reactions to the mouse, keys and update checks. Each test builds a
 * LocalChecker, hands its checker to a badge and then works on the panel or overlay the badge
 * makes, reading their members directly. Update checks go to a test server on this machine, or
 * fail at once when a test gives none. Results that arrive through the message loop are awaited
 * with pumpUntil, so a check placed before the pump sees the state before delivery.
 */
#include "appkit/VersionBadge.h"
#include "appkit/chrome/tests/GuiTestSupport.h"
#include "appkit/update/tests/TestServer.h"
#include "appkit/i18n/KitTexts.h"
#include "tools/testing/ThreadedTest.h"

namespace korvane::appkit
{
namespace
{

// The initialiser runs while globals are set up, which registers the environment before the tests
// start; GoogleTest then owns the object and deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new testing::GuiEnvironment);

const ProductCard kCard { "Mirrowen", "Vantrel", "vantrel", "https://mirrowen.com/vantrel", "vantrel", "Vantrel" };

/** A checker over a temporary settings file, its requests sent to a test server (or to none). */
struct LocalChecker
{
    // Without a server the port stays 0 and makeRequest returns null, which lets a test exercise a
    // check that cannot be made.
    explicit LocalChecker (const juce::String& version = "1.0.0", testing::TestServer* server = nullptr)
    {
        folder.createDirectory();
        settings = std::make_unique<juce::PropertiesFile> (folder.getChildFile ("about.settings"), juce::PropertiesFile::Options());
        UpdateChecker::Config config;
        config.productName = "Vantrel";
        config.version = version;
        config.productKey = "vantrel";
        config.productPage = "https://mirrowen.com/vantrel";
        // The lambda holds this and looks the file up at each call, so the LocalChecker must stay
        // alive and in place for as long as its checker is used.
        config.settings = [this] { return settings.get(); };
        config.timeoutMs = 2000;

        const int port = server != nullptr ? server->port() : 0;
        config.makeRequest = [port] (const juce::URL& url, const juce::String& headers, int timeoutMs) -> std::unique_ptr<UpdateChecker::Request> {
            if (port == 0)
                return nullptr;

            // Keeps the path and query of the address the checker asked for but swaps scheme, host
            // and port for the local server, so no request leaves the machine.
            return std::make_unique<UpdateChecker::WebRequest> (
                juce::URL ("http://127.0.0.1:" + juce::String (port) + "/" + url.getSubPath (true)), headers, timeoutMs);
        };
        checker = std::make_unique<UpdateChecker> (config);
    }

    // The checker goes before the settings because its configuration reaches them through
    // settings.get().
    ~LocalChecker()
    {
        // The settings file saves itself when it goes: close it first, or it writes the folder back.
        checker.reset();
        settings.reset();
        folder.deleteRecursively();
    }

    // Only a free name is chosen here; the constructor creates the folder. The random number keeps
    // test runs side by side from picking the same name.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("about-panel-" + juce::String (juce::Random::getSystemRandom().nextInt()), "");
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<UpdateChecker> checker;
};

/** The desktop's about configuration: the card, six table rows, the tip and option rows. */
VersionBadge::Config desktopConfig (bool* consent = nullptr)
{
    VersionBadge::Config config;
    config.productCard = kCard;
    config.productPage = "https://mirrowen.com/vantrel";
    config.commit = "1a2b3c4";
    // Stands for 2026-12-14 12:48:54 UTC, in the digit form that buildTimeText reads.
    config.buildTime = 20261214124854;
    config.osName = "Linux";
    config.architecture = "x86_64";
    config.buildKind = "release";

    // These five rows follow the product's own row, which makes the six the table is expected to
    // have.
    for (const auto* name : { "korvane-mastering-core", "korvane-core", "korvane-appkit", "JUCE", "SQLite" })
        config.libraries.push_back ({ name, "v1.0.0-0-g1a2b3c4", {}, "1a2b3c4", "pin" });

    // The callbacks keep the pointer, so the caller's bool must outlive the badge. Without one the
    // row keeps its texts but gets empty callbacks.
    if (consent != nullptr)
        config.option = VersionBadge::OptionRow { "Share anonymous usage data", "What is sent and why",
                                                  [consent] { return *consent; }, [consent] (bool on) { *consent = on; } };
    else
        config.option = VersionBadge::OptionRow { "Share anonymous usage data", "What is sent and why", {}, {} };

    return config;
}

juce::Image paintOf (juce::Component& component)
{
    // The image starts fully transparent, so tests can tell painted pixels from untouched ones by
    // their alpha.
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

TEST (AboutPanel, DesktopPanelSizeTableAndCopyText)
{
    LocalChecker local;
    VersionBadge badge (*local.checker, desktopConfig(), "Standalone");
    // desktopConfig does not set product, so the badge has to fill the name in itself.
    EXPECT_EQ (badge.config.product, "Vantrel");
    EXPECT_EQ (badge.getTooltip(), "Vantrel v1.0.0 (Standalone). Click for updates");

    auto panel = badge.makePanel();
    EXPECT_EQ (panel->stampRows.size(), 6u);
    EXPECT_EQ (panel->getHeight(), 480);
    // The table sets the width once it is wider than 512, and 48 is added in either case; the
    // smallest panel is therefore 512 + 48 = 560 wide.
    EXPECT_EQ (panel->getWidth(), std::max (512, panel->tableWidth) + 48);
    EXPECT_TRUE (panel->plainRelease);
    EXPECT_EQ (panel->stampRows[0]->version.getText(), "v1.0.0");
    EXPECT_EQ (panel->stampRows[0]->commit.getText(), "g1a2b3c4");
    // Row 0 is the product, so row 3 is the third library, "korvane-appkit".
    EXPECT_EQ (panel->stampRows[3]->state.getText(), "pin");

    const auto lines = juce::StringArray::fromLines (panel->stampText);
    ASSERT_EQ (lines.size(), 9);
    EXPECT_TRUE (lines[0].startsWith ("Vantrel"));
    EXPECT_TRUE (lines[1].startsWith ("korvane-mastering-core"));
    EXPECT_EQ (lines[6], "");
    EXPECT_EQ (lines[7], juce::String::fromUTF8 ("Standalone · Linux x86_64 · release"));
    EXPECT_EQ (lines[8], "https://mirrowen.com/vantrel");
    EXPECT_EQ (panel->linkAddressOf (&panel->tipButton), "https://mirrowen.com/tip?from=vantrel&platform=linux&format=standalone");
    EXPECT_EQ (panel->sourceLine.getText(), "Asks mirrowen.com for the latest release.");
    EXPECT_TRUE (panel->autoCheckSwitch.getToggleState());
    EXPECT_FALSE (panel->closeButton.isVisible());
}

TEST (AboutPanel, TheTipRowSpeaksTheKitsLanguage)
{
    LocalChecker local;
    VersionBadge badge (*local.checker, desktopConfig(), "Standalone");
    // This is a reference to a setting shared by the whole process, so writing to it changes the
    // language for later tests too; before holds a copy to put back.
    auto& chosen = i18n::detail::chosen();
    const auto before = chosen;
    for (const auto& [code, question, label] : { std::tuple { "de", "Gefällt Ihnen die App?", "Trinkgeld geben" },
                                                 std::tuple { "uk", "Подобається програма?", "Залишити чайові" },
                                                 std::tuple { "en", "Like the app?", "Leave a tip" } })
    {
        chosen = code;
        // A new panel is built after each change of language, so the test does not ask an open
        // panel to change its texts.
        auto panel = badge.makePanel();
        EXPECT_EQ (panel->tipQuestionLabel.getText(), juce::String::fromUTF8 (question)) << code;
        EXPECT_EQ (panel->tipLink.getButtonText(), juce::String::fromUTF8 (label)) << code;
    }
    // The loop uses EXPECT and not ASSERT, since an ASSERT that fails would return before this
    // line and leave the language changed.
    chosen = before;
}

TEST (AboutPanel, APressOnTheTableCopiesTheStampAndSaysSoFor27Ticks)
{
    LocalChecker local;
    VersionBadge badge (*local.checker, desktopConfig(), "Standalone");
    auto panel = badge.makePanel();
    panel->setTopLeftPosition (100, 100);
    testing::OnScreen screen (*panel);

    // Known text goes in first, so that finding the stamp afterwards can only come from the press.
    juce::SystemClipboard::copyTextToClipboard ("before");
    const auto inTable = panel->tableBox.getCentre().toFloat();
    screen.press (inTable);
    screen.release (inTable);

    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), panel->stampText);
    EXPECT_TRUE (panel->copiedShown);
    EXPECT_EQ (panel->copiedTicks, 27);

    // Calling timerCallback by hand counts ticks without waiting for a real timer: after 26 of the
    // 27 the notice is still up, and the next call takes it down.
    for (int tick = 0; tick < 26; ++tick)
        panel->timerCallback();

    EXPECT_TRUE (panel->copiedShown);
    panel->timerCallback();
    EXPECT_FALSE (panel->copiedShown);

    // A right-click opens the one-item menu; dismissing it copies nothing.
    juce::SystemClipboard::copyTextToClipboard ("menu");
    screen.press (inTable, juce::ModifierKeys::rightButtonModifier);
    screen.release (inTable);
    testing::pump();
    // The call returns true only if a menu was open, so it also proves that the right-click opened
    // one. The pump before it gives the menu time to appear.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    testing::pump();
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "menu");

    // A press outside the table copies nothing.
    juce::SystemClipboard::copyTextToClipboard ("after");
    const juce::Point<float> outside (5.0f, static_cast<float> (panel->getHeight() - 3));
    screen.press (outside);
    screen.release (outside);
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "after");
}

// One panel goes through a series of checks in which each result depends on what the one before
// left behind, so the order of the steps matters.
THREADED_TEST (AboutPanel, UpdateRowFollowsTheChecks)
{
    testing::TestServer server;
    LocalChecker local ("1.0.0", &server);
    VersionBadge badge (*local.checker, desktopConfig(), "Standalone");
    auto panel = badge.makePanel();

    EXPECT_TRUE (panel->statusLine.isVisible());
    EXPECT_FALSE (panel->updateLink.isVisible());

    // The answer is held back before the check starts; otherwise it could arrive before the
    // "Checking for updates" text and the disabled button are looked at.
    server.hold();
    server.answer (200, R"({"schema":1,"latest":"1.0.0","outdated":false})");
    panel->runCheck();
    EXPECT_EQ (panel->statusLine.getText(), "Checking for updates");
    EXPECT_FALSE (panel->checkButton.isEnabled());
    server.release();
    // The button becoming enabled again is the sign that a check has finished, whether it
    // succeeded or failed. It is asserted because the lines below read the result.
    ASSERT_TRUE (testing::pumpUntil ([&] { return panel->checkButton.isEnabled(); }));
    EXPECT_EQ (panel->statusLine.getText(), "Up to date");
    EXPECT_EQ (panel->statusLine.findColour (juce::Label::textColourId), juce::Colour (0xff7be29a));

    server.answer (200, R"({"schema":1,"latest":"1.0.1","outdated":true})");
    panel->runCheck();
    ASSERT_TRUE (testing::pumpUntil ([&] { return panel->checkButton.isEnabled(); }));
    // The link and the status line take turns: the link shows when a newer release is known, the
    // status line otherwise.
    EXPECT_TRUE (panel->updateLink.isVisible());
    EXPECT_FALSE (panel->statusLine.isVisible());
    EXPECT_EQ (panel->updateLink.getButtonText(), "Update available: v1.0.1, download");
    EXPECT_EQ (panel->updateLink.getURL().toString (true), "https://mirrowen.com/vantrel");

    // A failure after a newer result offers the link again.
    server.answer (500, "");
    panel->runCheck();
    ASSERT_TRUE (testing::pumpUntil ([&] { return panel->checkButton.isEnabled(); }));
    EXPECT_TRUE (panel->updateLink.isVisible());

    // An up-to-date result forgets it, and a failure then says so.
    server.answer (200, R"({"schema":1,"latest":"1.0.0","outdated":false})");
    panel->runCheck();
    ASSERT_TRUE (testing::pumpUntil ([&] { return panel->checkButton.isEnabled(); }));
    server.answer (500, "");
    panel->runCheck();
    ASSERT_TRUE (testing::pumpUntil ([&] { return panel->checkButton.isEnabled(); }));
    // With no newer release remembered, the failure has nothing to offer and appears as text, in
    // grey instead of the green used for "Up to date".
    EXPECT_EQ (panel->statusLine.getText(), "Could not check (offline?)");
    EXPECT_EQ (panel->statusLine.findColour (juce::Label::textColourId), juce::Colour (0xffb0b0b8));
}

// The running 1.2.0-beta.1 has higher numbers than 1.0.1, yet the server calls it outdated. The
// link must then speak of the latest release and not of an update.
THREADED_TEST (AboutPanel, APreReleaseNamesTheLatestRelease)
{
    testing::TestServer server;
    server.answer (200, R"({"schema":1,"latest":"1.0.1","outdated":true})");
    LocalChecker local ("1.2.0-beta.1", &server);
    VersionBadge badge (*local.checker, desktopConfig(), "Standalone");
    auto panel = badge.makePanel();
    // The suffix "-beta.1" is what makes this version count as something other than a plain
    // release.
    EXPECT_FALSE (panel->plainRelease);

    panel->runCheck();
    ASSERT_TRUE (testing::pumpUntil ([&] { return panel->checkButton.isEnabled(); }));
    EXPECT_EQ (panel->updateLink.getButtonText(), "Latest release: v1.0.1, download");
}

THREADED_TEST (AboutPanel, AKnownNewerReleaseIsOfferedAtOnceAndTheSwitchesWrite)
{
    LocalChecker local;
    // The value is stored before the panel is made, because the panel has to offer the release
    // without running a check.
    local.settings->setValue ("updateLastSeenLatest", "1.4.0");
    // Declared before the badge so that it is destroyed after it; the option row's callbacks point
    // at this variable.
    bool consent = false;
    VersionBadge badge (*local.checker, desktopConfig (&consent), "Standalone");
    auto panel = badge.makePanel();

    EXPECT_TRUE (panel->updateLink.isVisible());
    EXPECT_EQ (panel->updateLink.getButtonText(), "Update available: v1.4.0, download");

    // The state is set without a notification and onClick is then called by hand, so the handler
    // runs once and finds the new state in place.
    panel->autoCheckSwitch.setToggleState (false, juce::dontSendNotification);
    panel->autoCheckSwitch.onClick();
    // The fallback is true, so a false result proves that the key was written and is not simply
    // absent.
    EXPECT_FALSE (local.settings->getBoolValue ("updateAutoCheck", true));

    panel->optionSwitch.setToggleState (true, juce::dontSendNotification);
    panel->optionSwitch.onClick();
    EXPECT_TRUE (consent);

    // The failure of a check that cannot be made keeps the known release on offer.
    panel->runCheck();
    // This LocalChecker has no server, so its request is null; the button must still come back, or
    // the user could not try again.
    ASSERT_TRUE (testing::pumpUntil ([&] { return panel->checkButton.isEnabled(); }));
    EXPECT_TRUE (panel->updateLink.isVisible());
}

TEST (AboutOverlay, ClosesOnEscapeOrABesideClickAndFollowsTheHost)
{
    LocalChecker local;
    juce::Component host;
    host.setBounds (50, 50, 1000, 700);
    testing::OnScreen screen (host);
    // Held by pointer so that the end of the test can destroy the badge while its host is still
    // alive.
    auto badge = std::make_unique<VersionBadge> (*local.checker, desktopConfig(), "Standalone");

    badge->showAbout (&host, 0);
    ASSERT_NE (badge->overlay, nullptr);
    // These raw pointers are valid only until the overlay closes; the later steps fetch
    // badge->overlay again.
    auto* overlay = badge->overlay.get();
    auto* panel = overlay->panel.get();
    EXPECT_TRUE (panel->inOverlay);
    EXPECT_TRUE (panel->closeButton.isVisible());
    EXPECT_EQ (overlay->getBounds(), host.getLocalBounds());
    EXPECT_EQ (panel->getPosition(), juce::Point<int> ((1000 - panel->getWidth()) / 2, (700 - panel->getHeight()) / 2));

    // The picture of the panel and of the dimmed window.
    const auto panelPicture = paintOf (*panel);
    // A point in the middle, 4 pixels above the bottom edge, should show nothing but the panel's
    // opaque background.
    EXPECT_EQ (panelPicture.getPixelAt (panel->getWidth() / 2, panel->getHeight() - 4), juce::Colour (0xff111119));
    for (size_t row = 0; row < panel->stampRows.size(); ++row)
    {
        // Rows are 18 pixels apart, so row 2 starts at tableTop + 36. The scan covers 12 pixel
        // lines inside each row and counts the bright ones; more than 10 means that text was drawn
        // there.
        int ink = 0;
        const int y0 = panel->tableTop + 18 * static_cast<int> (row);
        for (int y = y0 + 3; y < y0 + 15; ++y)
            for (int x = 24; x < 200; ++x)
                ink += panelPicture.getPixelAt (x, y).getBrightness() > 0.3f ? 1 : 0;
        EXPECT_GT (ink, 10) << row;
    }
    testing::writeArtefact (panelPicture, "k3-about-panel.png");

    juce::Image window (juce::Image::ARGB, 1000, 700, true);
    {
        juce::Graphics g (window);
        g.fillAll (juce::Colours::white);
        overlay->paintEntireComponent (g, false);
    }
    // Black at 22 percent over white leaves about 255 * 0.78 = 199 in each channel; the tolerance
    // of 1 allows for rounding.
    const auto dimmed = juce::Colours::white.overlaidWith (juce::Colours::black.withAlpha (0.22f));
    EXPECT_NEAR (window.getPixelAt (5, 5).getRed(), dimmed.getRed(), 1);
    // Opposite corners match only if the dimming reaches across the whole window.
    EXPECT_EQ (window.getPixelAt (5, 5).getRed(), window.getPixelAt (995, 695).getRed());
    testing::writeArtefact (window, "k3-about-overlay.png");

    // Only the host is resized; the overlay has to notice this by itself, fill the new bounds and
    // centre the panel again.
    host.setSize (900, 650);
    EXPECT_EQ (overlay->getBounds(), host.getLocalBounds());
    EXPECT_EQ (panel->getPosition(), juce::Point<int> ((900 - panel->getWidth()) / 2, (650 - panel->getHeight()) / 2));

    // A click inside the panel keeps it; a click beside it closes it once the message runs.
    const auto inside = (panel->getPosition() + juce::Point<int> (panel->getWidth() / 2, panel->getHeight() - 10)).toFloat();
    screen.press (inside);
    screen.release (inside);
    testing::pump();
    EXPECT_NE (badge->overlay, nullptr);

    screen.press ({ 10.0f, 10.0f });
    screen.release ({ 10.0f, 10.0f });
    // Right after the release the overlay must still exist, because deleting a component inside
    // its own mouse callback would leave that callback running on a destroyed object.
    EXPECT_NE (badge->overlay, nullptr);
    EXPECT_TRUE (testing::pumpUntil ([&] { return badge->overlay == nullptr; }));

    // Escape closes a fresh one; another key is left to others.
    badge->showAbout (&host, 0);
    ASSERT_NE (badge->overlay, nullptr);
    // Returning false lets JUCE pass the key on to other components, while true marks it as used.
    EXPECT_FALSE (badge->overlay->keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (badge->overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (testing::pumpUntil ([&] { return badge->overlay == nullptr; }));

    // Asking again while one is open replaces it.
    badge->showAbout (&host, 0);
    auto* first = badge->overlay.get();
    badge->showAbout (&host, 0);
    EXPECT_NE (badge->overlay.get(), nullptr);
    // The child count shows the replacement. Comparing pointers would prove little, since the new
    // overlay may be allocated at the address of the old one.
    EXPECT_EQ (host.getNumChildComponents(), 1);
    (void) first;
    // The badge owns its overlay, so destroying the badge must also take the overlay out of a host
    // that lives on.
    badge.reset();
    EXPECT_EQ (host.getNumChildComponents(), 0);
}

} // namespace
} // namespace korvane::appkit

namespace korvane::appkit
{
namespace
{

TEST (VersionBadge, PaintsTheVersionAndADotWhenANewerReleaseIsKnown)
{
    LocalChecker local;
    VersionBadge::Config config;
    config.product = "Vantrel";
    VersionBadge badge (*local.checker, config, "Standalone");
    badge.setSize (120, 34);

    // Scans columns from left to right and returns the first that holds an orange pixel, or -1 if
    // there is none. The limit on blue keeps white text from counting as orange.
    const auto orangeColumns = [] (const juce::Image& image) {
        int first = -1;
        for (int x = 0; x < image.getWidth() && first < 0; ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y).getAlpha() > 100 && image.getPixelAt (x, y).getRed() > 200
                    && image.getPixelAt (x, y).getBlue() < 80)
                {
                    first = x;
                    // Leaves only the inner loop; the outer one stops because first is no longer
                    // negative.
                    break;
                }
        return first;
    };

    const auto without = paintOf (badge);
    EXPECT_EQ (orangeColumns (without), -1);

    // The badge gets no call between the two paintings, so it has to pick up the stored release on
    // its own.
    local.settings->setValue ("updateLastSeenLatest", "1.0.1");
    const auto with = paintOf (badge);
    // The dot is expected 4 pixels to the right of the text, whose width is measured here with a
    // bold font of height 14. One pixel either way is allowed.
    const int tw = static_cast<int> (VersionBadge::Panel::textWidth (juce::Font (14.0f, juce::Font::bold), "v1.0.0"));
    EXPECT_NEAR (orangeColumns (with), tw + 4, 1);

    juce::Image picture (juce::Image::ARGB, 130, 80, true);
    {
        juce::Graphics g (picture);
        g.fillAll (juce::Colour (0xff110b24));
        g.drawImageAt (without, 5, 4);
        g.drawImageAt (with, 5, 42);
    }
    testing::writeArtefact (picture, "k3-version-badge.png");
}

TEST (AboutPanel, WithoutACardTheTitleIsSizedBetweenItsBounds)
{
    LocalChecker local;

    // A single letter reaches the largest title height, and the long name is held at the smallest
    // instead of shrinking further.
    for (const auto& [product, expected] : { std::pair { "V", 44.64f }, { "A product name far too long to stand in half a row", 15.84f } })
    {
        VersionBadge::Config config;
        config.product = product;
        config.makerLine = "M";
        // The tip address has a default, so it must be cleared here to get a panel without the tip
        // row.
        config.tipAddress = {};
        VersionBadge badge (*local.checker, config, "Standalone");
        auto panel = badge.makePanel();
        panel->resized();

        EXPECT_EQ (panel->brandMark, nullptr);
        EXPECT_FLOAT_EQ (panel->titleHeight, expected) << product;
        // One product row of 18 pixels is added to 274 for the rest of the panel, as no libraries
        // are configured.
        EXPECT_EQ (panel->getHeight(), 274 + 18);
        EXPECT_EQ (panel->getWidth(), 560);
        EXPECT_FALSE (panel->tipLink.isVisible());
        // Without a tip address the button is not merely hidden: it is never added to the panel.
        EXPECT_EQ (panel->tipButton.getParentComponent(), nullptr);
        EXPECT_EQ (panel->linkAddressOf (&panel->titleHit), "");

        const auto image = paintOf (*panel);
        // Counts painted pixels in the first 40 columns of the title, to show that a title drawn
        // without a brand mark is not blank at either size.
        int ink = 0;
        for (int y = panel->titleRow.getY(); y < panel->titleRow.getBottom(); ++y)
            for (int x = panel->titleX; x < panel->titleX + 40; ++x)
                ink += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        EXPECT_GT (ink, 10) << product;
    }
}

TEST (AboutPanel, HoveringALinkShowsItsAddress)
{
    LocalChecker local;
    VersionBadge badge (*local.checker, desktopConfig(), "Standalone");
    auto panel = badge.makePanel();
    panel->setTopLeftPosition (100, 100);
    testing::OnScreen screen (*panel);

    // getBounds is relative to the parent, so this point fits screen.move only because the link
    // sits directly in the panel.
    const auto overLink = panel->productPageLink.getBounds().getCentre().toFloat();
    screen.move (overLink);
    EXPECT_EQ (panel->hoverHint, "https://mirrowen.com/vantrel");
    EXPECT_EQ (panel->hoveredChild, &panel->productPageLink);

    const auto overTip = panel->tipButton.getBounds().getCentre().toFloat();
    screen.move (overTip);
    EXPECT_EQ (panel->hoverHint, "https://mirrowen.com/tip?from=vantrel&platform=linux&format=standalone");

    // Moving to an empty corner must clear the hint, or the address would stay after the pointer
    // has left the link.
    screen.move ({ 3.0f, static_cast<float> (panel->getHeight() - 3) });
    EXPECT_EQ (panel->hoverHint, "");
}

} // namespace
} // namespace korvane::appkit

namespace korvane::appkit
{
namespace
{

TEST (VersionBadge, AClickShowsThePanelInACallOutBox)
{
    LocalChecker local;
    juce::Component window;
    window.setBounds (40, 40, 1000, 760);
    VersionBadge badge (*local.checker, desktopConfig(), "Standalone");
    window.addAndMakeVisible (badge);
    badge.setBounds (20, 20, 120, 34);
    testing::OnScreen screen (window);

    // The box opens and closes through the message loop, so it is searched for again each time
    // among the window's children; null means that none is open.
    const auto findBox = [&]() -> juce::CallOutBox* {
        for (auto* child : window.getChildren())
            if (auto* box = dynamic_cast<juce::CallOutBox*> (child))
                return box;
        return nullptr;
    };

    // The badge covers x 20 to 140 and y 20 to 54 in the window, so this point lies on it.
    screen.press ({ 40.0f, 30.0f });
    screen.release ({ 40.0f, 30.0f });
    ASSERT_TRUE (testing::pumpUntil ([&] { return findBox() != nullptr; }));

    auto* box = findBox();
    auto* panel = dynamic_cast<VersionBadge::Panel*> (box->getChildComponent (0));
    ASSERT_NE (panel, nullptr);
    EXPECT_FALSE (panel->closeButton.isVisible());
    EXPECT_FALSE (panel->inOverlay);
    EXPECT_EQ (badge.overlay, nullptr);

    // A badge that would host itself shows the box too.
    box->dismiss();
    // The first box must be gone before the next request, or findBox could return the old one and
    // the check would pass too early.
    ASSERT_TRUE (testing::pumpUntil ([&] { return findBox() == nullptr; }));
    // An overlay fills its host, and a badge of 120 by 34 has no room for the panel; the box is
    // used instead.
    badge.showAbout (&badge, 0);
    ASSERT_TRUE (testing::pumpUntil ([&] { return findBox() != nullptr; }));
    EXPECT_EQ (badge.overlay, nullptr);
    findBox()->dismiss();
    // Waits until the box is gone, so that it does not outlive the badge and window destroyed at
    // the end of the test.
    testing::pumpUntil ([&] { return findBox() == nullptr; });
}

} // namespace
} // namespace korvane::appkit

namespace korvane::appkit
{
namespace
{

TEST (AboutPanel, TheTitleBrightensWhileThePointerIsOverIt)
{
    LocalChecker local;
    VersionBadge::Config config;
    config.product = "Vantrel";
    config.productPage = "https://mirrowen.com/vantrel";
    VersionBadge badge (*local.checker, config, "Standalone");
    auto panel = badge.makePanel();
    panel->setTopLeftPosition (100, 100);
    testing::OnScreen screen (*panel);

    EXPECT_EQ (panel->linkAddressOf (&panel->titleHit), "https://mirrowen.com/vantrel");

    // Returns the highest brightness among fully opaque title pixels; half-covered edge pixels are
    // left out.
    const auto brightest = [&] {
        const auto image = paintOf (*panel);
        float most = 0.0f;
        for (int y = panel->titleRow.getY(); y < panel->titleRow.getBottom(); ++y)
            for (int x = panel->titleX; x < panel->titleHit.getRight(); ++x)
                if (image.getPixelAt (x, y).getAlpha() == 255)
                    most = std::max (most, image.getPixelAt (x, y).getBrightness());
        return most;
    };

    // The pointer is first parked away from the title, so that the idle value is measured without
    // any hover effect.
    screen.move ({ 3.0f, static_cast<float> (panel->getHeight() - 3) });
    const float idle = brightest();
    screen.move (panel->titleHit.getBounds().getCentre().toFloat() + juce::Point<float> (20.0f, 0.0f));
    EXPECT_EQ (panel->hoverHint, "https://mirrowen.com/vantrel");
    // Compares with the idle value instead of a fixed colour, so the test holds if the title's
    // colours change but hovering still brightens them.
    EXPECT_GT (brightest(), idle);
}

} // namespace
} // namespace korvane::appkit
