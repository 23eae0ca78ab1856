/*
 * Checks the configurations that the about box and the update checker are given for a product
 * face. Each test builds a face with lineFace, changes the fields that matter and compares the
 * result with the build record, the phrasebook or fixed values. The usage-data test also needs a
 * real settings file, which Settings keeps in a temporary folder. The phrasebook is shared by the
 * whole process, so a test that switches the language has to switch it back.
 */
#include "meter/view/AboutConfig.h"

#include "ShellFixture.h"
#include "meter/i18n/Phrasebook.h"

#include <gtest/gtest.h>

namespace orvello::meter
{
namespace
{

using namespace shelltest;

// Passes the length along because a string_view need not end in a null character.
juce::String textOf (std::string_view t)
{
    return juce::String::fromUTF8 (t.data(), static_cast<int> (t.size()));
}

struct Settings
{
    // createTempFile only picks an unused name, so the folder has to be made before a file can be
    // saved in it.
    Settings()
    {
        folder.createDirectory();
        file = std::make_unique<juce::PropertiesFile> (folder.getChildFile ("test.settings"), juce::PropertiesFile::Options());
    }
    // A PropertiesFile saves pending changes when it is destroyed, so it goes first. The other way
    // round, that late save could bring the deleted folder back.
    ~Settings()
    {
        file.reset();
        folder.deleteRecursively();
    }
    juce::File folder = juce::File::createTempFile ("about-config");
    std::unique_ptr<juce::PropertiesFile> file;
};

TEST (AboutConfig, LibraryRowsComeFromTheBuildRecordByExactName)
{
    const auto& stamp = orvello::buildStamp();
    auto face = lineFace();
    const auto config = aboutConfig (face, stamp, nullptr);

    ASSERT_EQ (config.libraries.size(), 5u);
    // Rows keep the order of the face's credits, so the same index serves both lists.
    for (size_t i = 0; i < 5; ++i)
    {
        const auto& row = config.libraries[i];
        const auto* known = stamp.find (face.credits[i]);
        ASSERT_NE (known, nullptr) << face.credits[i];
        EXPECT_EQ (row.name, juce::String (face.credits[i]));
        EXPECT_EQ (row.version, textOf (known->version));
        EXPECT_EQ (row.commit, textOf (known->commit));
        EXPECT_EQ (row.state, textOf (known->pin));
        EXPECT_TRUE (row.repository.isEmpty());
    }

    // The lower-case name matches no entry of the build record, so the row stays but shows the
    // word for an unknown version and an empty commit.
    face.credits = { "juce" };
    auto& book = i18n::Phrasebook::shared();
    book.setLanguage (i18n::Lang::de);
    const auto german = aboutConfig (face, stamp, nullptr);
    // English is restored before the first assertion below, because a failing ASSERT leaves the
    // test at once and would hand German on to later tests. The German text must therefore have
    // been fixed when its configuration was built.
    book.setLanguage (i18n::Lang::en);
    const auto english = aboutConfig (face, stamp, nullptr);
    ASSERT_EQ (english.libraries.size(), 1u);
    EXPECT_EQ (english.libraries[0].version, "unknown");
    EXPECT_TRUE (english.libraries[0].commit.isEmpty());
    EXPECT_EQ (german.libraries[0].version, book.textIn (i18n::Lang::de, "aboutUnknown"));

    EXPECT_EQ (config.commit, textOf (stamp.commit));
    EXPECT_EQ (config.buildTime, static_cast<juce::int64> (stamp.builtAt));
    EXPECT_EQ (config.dirty, stamp.dirty);
    EXPECT_EQ (config.buildKind, textOf (stamp.kind));
    EXPECT_EQ (config.productPage, "https://mirrowen.com/vantrel");
    ASSERT_TRUE (config.productCard.has_value());
    EXPECT_EQ (config.productCard->productName, "Vantrel");
    EXPECT_EQ (config.accent, juce::Colour (0xff9778ff));
    EXPECT_EQ (config.architecture, builtArchitecture());
    EXPECT_EQ (config.coreName, "core ");
    EXPECT_TRUE (config.coreVersion.isEmpty());
    EXPECT_EQ (config.makerLine, "by Mirrowen");
    // A face without a logo still gets a painter, one that draws nothing.
    ASSERT_TRUE (config.logoPainter);
    // The image starts cleared, so an alpha of 0 after painting shows that nothing was drawn at
    // that pixel.
    juce::Image image (juce::Image::ARGB, 8, 8, true);
    juce::Graphics g (image);
    config.logoPainter (g, 4.0f, 4.0f, 8.0f);
    EXPECT_EQ (image.getPixelAt (4, 4).getAlpha(), 0);
}

TEST (AboutConfig, SystemNameAndArchitecture)
{
    EXPECT_EQ (shownSystemName ("Mac OSX 14"), "macOS 14");
    EXPECT_EQ (shownSystemName ("Linux"), "Linux");
#if defined(__x86_64__)
    EXPECT_EQ (builtArchitecture(), "x86_64");
#endif
    EXPECT_EQ (aboutConfig (lineFace(), orvello::buildStamp(), nullptr).osName,
               shownSystemName (juce::SystemStats::getOperatingSystemName()));
}

TEST (AboutConfig, UsageRowNeedsConsentAFaceThatAsksAndNoWebMode)
{
    Settings settings;
    UsageConsent consent (*settings.file);
    auto face = lineFace();

    // Each of the three refusals withholds one condition: first the consent object, then the
    // absence of web mode, then the face's wish to ask. Each flag is put back before the next
    // step, so no refusal can hide behind another.
    EXPECT_FALSE (aboutConfig (face, orvello::buildStamp(), nullptr).option.has_value());
    face.web = true;
    EXPECT_FALSE (aboutConfig (face, orvello::buildStamp(), &consent).option.has_value());
    face.web = false;
    face.asksUsageData = false;
    EXPECT_FALSE (aboutConfig (face, orvello::buildStamp(), &consent).option.has_value());
    face.asksUsageData = true;

    const auto config = aboutConfig (face, orvello::buildStamp(), &consent);
    ASSERT_TRUE (config.option.has_value());
    const auto& row = *config.option;
    EXPECT_EQ (row.title, i18n::Phrasebook::shared().text ("rowUsageData"));
    EXPECT_EQ (row.tip, i18n::Phrasebook::shared().text ("usageDataTip"));
    // Without an answer the row reads as off, the same as after a refusal.
    EXPECT_FALSE (row.read());
    row.write (true);
    EXPECT_EQ (settings.file->getValue ("usageData"), "yes");
    EXPECT_TRUE (row.read());
    row.write (false);
    EXPECT_EQ (consent.answer(), UsageConsent::Answer::no);
    EXPECT_FALSE (row.read());
}

TEST (UpdateConfig, AsksTheMakersEndpointForTheProduct)
{
    // The null pointer is what the callback hands out, and the counter tells whether building the
    // configuration already called it. One call in all means that the settings are looked up only
    // when asked for.
    juce::PropertiesFile* given = nullptr;
    int asked = 0;
    const auto config = updateConfig (lineFace(), "1.0.0", [&] {
        ++asked;
        return given;
    });
    EXPECT_EQ (config.productName, "Vantrel");
    EXPECT_EQ (config.version, "1.0.0");
    EXPECT_EQ (config.productKey, "vantrel");
    EXPECT_EQ (config.productPage, "https://mirrowen.com/vantrel");
    EXPECT_TRUE (config.repository.isEmpty());
    EXPECT_TRUE (config.tagPrefix.isEmpty());
    EXPECT_EQ (config.site, "https://mirrowen.com");
    EXPECT_EQ (config.latestKey, "updateLastSeenLatest");
    EXPECT_EQ (config.lastCheckKey, "updateLastCheckEpoch");
    EXPECT_EQ (config.autoCheckKey, "updateAutoCheck");
    // One day: 24 × 60 × 60 × 1000 ms.
    EXPECT_EQ (config.intervalMs, 86'400'000);
    EXPECT_EQ (config.timeoutMs, 5000);
    EXPECT_FALSE (config.makeRequest);
    ASSERT_TRUE (config.settings);
    EXPECT_EQ (config.settings(), nullptr);
    EXPECT_EQ (asked, 1);
}

} // namespace
} // namespace orvello::meter
