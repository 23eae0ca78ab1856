/*
 * Checks the version stamp against an update checker that has no server behind it. The fixture
 * keeps the checker's settings in a temporary file, and a test makes a newer release known by
 * writing a value there. The stamp reads that value when it is built and again on later ticks of
 * the message loop, so tests deliver messages until its state changes. Layout is judged by
 * painting into an image and finding the leftmost column of a given ink.
 */
#include "GuiTestSupport.h"

#include "appkit/VersionStamp.h"
#include "appkit/i18n/KitTexts.h"

namespace korvane::appkit
{
namespace
{

/** A checker whose settings live in a temporary file and which never asks a server. */
struct QuietChecker
{
    explicit QuietChecker (const juce::String& version = "1.0.0")
    {
        folder.createDirectory();
        settings = std::make_unique<juce::PropertiesFile> (folder.getChildFile ("stamp.settings"),
                                                           juce::PropertiesFile::Options());
        UpdateChecker::Config config;
        config.productName = "Vantrel";
        config.version = version;
        config.productKey = "vantrel";
        // The checker reaches the settings through this, so the fixture has to stay at one address
        // and keep them alive as long as the checker.
        config.settings = [this] { return settings.get(); };
        config.makeRequest = [] (const juce::URL&, const juce::String&, int) { return std::unique_ptr<UpdateChecker::Request>(); };
        checker = std::make_unique<UpdateChecker> (config);
    }

    ~QuietChecker()
    {
        // The settings file saves itself when it goes: close it first, or it writes the folder back.
        checker.reset();
        settings.reset();
        folder.deleteRecursively();
    }

    // Only stores the value; a stamp that already exists picks it up on a later tick.
    void remember (const char* latest)
    {
        settings->setValue ("updateLastSeenLatest", latest);
    }

    // The random number keeps test programs that run side by side from picking the same free name.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("version-stamp-" + juce::String (juce::Random::getSystemRandom().nextInt()), "");
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<UpdateChecker> checker;
};

juce::Image paintStamp (VersionStamp& stamp)
{
    juce::Image image (juce::Image::ARGB, stamp.getWidth(), stamp.getHeight(), true);
    juce::Graphics g (image);
    stamp.paintEntireComponent (g, false);
    return image;
}

/** The leftmost column holding ink of the colour (any alpha), or -1. */
int leftmost (const juce::Image& image, juce::Colour ink)
{
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
        {
            const auto p = image.getPixelAt (x, y);
            // Colour and alpha are judged apart so that antialiased edges count. Very faint pixels
            // are skipped, since an ARGB image stores premultiplied channels and loses the exact
            // colour there.
            if (p.getAlpha() > 40 && p.withAlpha (1.0f) == ink.withAlpha (1.0f))
                return x;
        }

    return -1;
}

TEST (VersionStamp, ShortTextMarksVersionsThatAreNotPlain)
{
    struct Case
    {
        const char* version;
        const char* expected;
    };

    // Plain means three numbers. Outer spaces and one leading v of either case are taken off;
    // other deviations earn the plus. A suffix is cut at the dash, a second v stays, so vv1.0.0
    // gives vv1.0.0+, and a text with nothing left counts as 0.0.0.
    const Case cases[] = { { "1.0.0", "v1.0.0" },   { "V2.3.4", "v2.3.4" },       { " 1.0.0 ", "v1.0.0" },
                           { "1.2.3-beta.1", "v1.2.3+" }, { "1.2", "v1.2+" }, { "", "v0.0.0+" },
                           { "v", "v0.0.0+" },        { "vv1.0.0", "vv1.0.0+" },    { "1.2.3.4", "v1.2.3.4+" } };

    for (const auto& c : cases)
        EXPECT_EQ (VersionStamp::shortTextOf (c.version), c.expected) << c.version;

    QuietChecker quiet;
    VersionStamp stamp (*quiet.checker, "Standalone");
    EXPECT_EQ (stamp.shortText, "v1.0.0");
    EXPECT_EQ (stamp.longText, juce::String::fromUTF8 ("v1.0.0 · Standalone"));
    EXPECT_FALSE (stamp.newer);
    EXPECT_EQ (stamp.getTooltip(), "Version, build stamp and updates");
}

TEST (VersionStamp, TheTooltipFollowsTheKitsLanguage)
{
    QuietChecker quiet;
    VersionStamp stamp (*quiet.checker, "Standalone");
    struct Reset
    {
        ~Reset() { i18n::detail::chosen() = {}; }
    } reset;

    i18n::detail::chosen() = "de";
    EXPECT_EQ (stamp.getTooltip(), juce::String::fromUTF8 ("Version, Build-Stempel und Updates"));
    i18n::detail::chosen() = "uk";
    EXPECT_EQ (stamp.getTooltip(), juce::String::fromUTF8 ("Версія, штамп збірки та оновлення"));
    // Set by hand; no messages are delivered before the check, so no tick can put it back.
    stamp.newer = true;
    EXPECT_EQ (stamp.getTooltip(), juce::String::fromUTF8 ("Доступний новіший випуск. Клацніть, щоб побачити версію та оновлення"));
    i18n::detail::chosen() = "en";
    EXPECT_EQ (stamp.getTooltip(), "A newer release is available. Click for version and updates");
}

TEST (VersionStamp, ShowsTheShortTextWhenTheRoomIsShort)
{
    QuietChecker quiet;
    VersionStamp stamp (*quiet.checker, "Standalone");
    stamp.inks[0] = juce::Colours::white;
    const int longWidth = static_cast<int> (std::ceil (stamp.textWidth (stamp.longText)));
    const int shortWidth = static_cast<int> (std::ceil (stamp.textWidth (stamp.shortText)));

    // The text is right-aligned. Two pixels to spare leave the long text starting near 2; two too
    // few switch to the short one, which starts at the stamp's width less its own.
    stamp.setSize (longWidth + 2, 20);
    EXPECT_NEAR (leftmost (paintStamp (stamp), juce::Colours::white), 2, 2);

    stamp.setSize (longWidth - 2, 20);
    EXPECT_NEAR (leftmost (paintStamp (stamp), juce::Colours::white), longWidth - 2 - shortWidth, 2);

    // Narrower than the short text: still the short text, right-aligned and cut.
    stamp.setSize (shortWidth / 2, 20);
    EXPECT_EQ (leftmost (paintStamp (stamp), juce::Colours::white), 0);
}

TEST (VersionStamp, TheDotComesOnTheTickAfterANewerReleaseIsKnown)
{
    QuietChecker quiet;
    VersionStamp stamp (*quiet.checker, "Standalone");
    stamp.setSize (160, 20);
    const auto dotInk = stamp.inks[2];
    EXPECT_EQ (leftmost (paintStamp (stamp), dotInk), -1);

    quiet.remember ("1.0.1");
    EXPECT_FALSE (stamp.newer);
    ASSERT_TRUE (testing::pumpUntil ([&] { return stamp.newer; }));
    EXPECT_EQ (stamp.getTooltip(), "A newer release is available. Click for version and updates");

    const auto withDot = paintStamp (stamp);
    // The text starts at 160 less its width, and the dot begins 9 pixels to the left of that.
    const int tw = juce::roundToInt (stamp.textWidth (stamp.longText));
    const int m = 160 - tw;
    EXPECT_NEAR (leftmost (withDot, dotInk), m - 9, 1);

    // With the dot the long text needs 13 more pixels of room.
    const int longWidth = static_cast<int> (std::ceil (stamp.textWidth (stamp.longText)));
    // Six spare pixels would do for the text alone but not for text and dot, so the short text is
    // shown and the dot moves with it.
    stamp.setSize (longWidth + 6, 20);
    const int shortTw = juce::roundToInt (stamp.textWidth (stamp.shortText));
    EXPECT_NEAR (leftmost (paintStamp (stamp), dotInk), longWidth + 6 - shortTw - 9, 1);

    // The picture: the stamp without and with a known newer release.
    juce::Image picture (juce::Image::ARGB, 200, 48, true);
    {
        juce::Graphics g (picture);
        g.fillAll (juce::Colour (0xff110b24));
        // A checker of its own, because the first one already knows of 1.0.1 and would show the
        // dot.
        QuietChecker plain;
        VersionStamp without (*plain.checker, "Standalone");
        without.setSize (190, 20);
        g.drawImageAt (paintStamp (without), 5, 2);
        stamp.setSize (190, 20);
        g.drawImageAt (paintStamp (stamp), 5, 26);
    }
    testing::writeArtefact (picture, "k3-version-stamp.png");

    // The state goes back too: without a remembered release a later tick clears it.
    quiet.settings->removeValue ("updateLastSeenLatest");
    ASSERT_TRUE (testing::pumpUntil ([&] { return ! stamp.newer; }));
}

TEST (VersionStamp, AKnownNewerReleaseShowsFromTheStart)
{
    QuietChecker quiet;
    quiet.remember ("2.0.0");
    VersionStamp stamp (*quiet.checker, "Standalone");
    // No messages are delivered, so the constructor must have read the remembered release.
    EXPECT_TRUE (stamp.newer);
    EXPECT_EQ (stamp.getTooltip(), "A newer release is available. Click for version and updates");
}

TEST (VersionStamp, AClickRunsTheHookOnlyWhenReleasedInside)
{
    QuietChecker quiet;
    juce::Component window;
    window.setBounds (100, 100, 300, 40);
    VersionStamp stamp (*quiet.checker, "Standalone");
    window.addAndMakeVisible (stamp);
    stamp.setBounds (100, 10, 150, 20);
    testing::OnScreen screen (window);

    // The first click finds no hook and must do nothing. Points are in the window's coordinates,
    // where the stamp spans 100 to 250 across and 10 to 30 down.
    screen.press ({ 150.0f, 20.0f });
    screen.release ({ 150.0f, 20.0f });

    int clicks = 0;
    stamp.onClick = [&] { ++clicks; };
    screen.press ({ 150.0f, 20.0f });
    screen.release ({ 150.0f, 20.0f });
    EXPECT_EQ (clicks, 1);

    screen.press ({ 150.0f, 20.0f });
    screen.drag ({ 20.0f, 20.0f });
    screen.release ({ 20.0f, 20.0f });
    EXPECT_EQ (clicks, 1);
}

} // namespace
} // namespace korvane::appkit
