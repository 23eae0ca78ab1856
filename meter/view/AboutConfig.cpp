/*
 * Fills the plain records that the about panel and the update checker are set up with, from a
 * face, the build stamp and the running system. Most fields are copied as text when the record is
 * made, library rows among them. The usage-data switch is the exception: it keeps the consent
 * pointer and asks it whenever it is read.
 */
#include "meter/view/AboutConfig.h"

#include "meter/app/TrackModel.h"
#include "meter/i18n/Phrasebook.h"

namespace orvello::meter
{
namespace
{

// Passes the length along, since a string_view need not end in a zero byte.
juce::String textOf (std::string_view text)
{
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size()));
}

korvane::appkit::VersionBadge::Library libraryRow (std::string const& name, orvello::BuildStamp const& stamp)
{
    korvane::appkit::VersionBadge::Library row;
    row.name = juce::String::fromUTF8 (name.c_str());

    // A credited library that the stamp does not know still gets its row: the version becomes the
    // translated word for unknown, while commit and state stay empty.
    if (const auto* known = stamp.find (name))
    {
        row.version = textOf (known->version);
        row.commit = textOf (known->commit);
        row.state = textOf (known->pin);
    }
    else
    {
        row.version = i18n::Phrasebook::shared().text ("aboutUnknown");
    }

    return row;
}

} // namespace

juce::String shownSystemName (juce::String const& name)
{
    return name.replace ("Mac OSX", "macOS");
}

// Settled by the preprocessor, so an x86_64 build that runs translated on an arm64 machine still
// answers "x86_64".
juce::String builtArchitecture()
{
#if defined(__x86_64__) || defined(_M_X64)
    return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "arm64";
#elif defined(__i386__) || defined(_M_IX86)
    return "i386";
#else
    return "unknown";
#endif
}

korvane::appkit::VersionBadge::Config aboutConfig (AppFace const& face, orvello::BuildStamp const& stamp,
                                                   UsageConsent* consent)
{
    korvane::appkit::VersionBadge::Config config;
    config.productCard = face.card;
    config.accent = juce::Colour (face.accent);
    config.productPage = textOf (face.card.productPage);

    // Either branch leaves a callable painter, so the code that draws need not test for an empty
    // one.
    if (face.paintLogo)
        config.logoPainter = face.paintLogo;
    else
        config.logoPainter = [] (juce::Graphics&, float, float, float) {};

    config.commit = textOf (stamp.commit);
    config.buildTime = static_cast<juce::int64> (stamp.builtAt);
    config.dirty = stamp.dirty;
    config.buildKind = textOf (stamp.kind);

    config.osName = shownSystemName (juce::SystemStats::getOperatingSystemName());
    config.architecture = builtArchitecture();

    for (const auto& name : face.credits)
        config.libraries.push_back (libraryRow (name, stamp));

    // Both lambdas below capture the raw pointer, so the consent must outlive the config and every
    // copy of its option row.
    if (consent != nullptr && face.asksUsageData && ! face.web)
    {
        auto& book = i18n::Phrasebook::shared();
        korvane::appkit::VersionBadge::OptionRow row;
        row.title = book.text ("rowUsageData");
        row.tip = book.text ("usageDataTip");
        // Any answer but yes reads as off, including a question not answered yet.
        row.read = [consent] { return consent->answer() == UsageConsent::Answer::yes; };
        row.write = [consent] (bool allowed) { consent->setAllowed (allowed); };
        config.option = std::move (row);
    }

    return config;
}

korvane::appkit::UpdateChecker::Config updateConfig (AppFace const& face, juce::String const& version,
                                                     std::function<juce::PropertiesFile*()> settings)
{
    korvane::appkit::UpdateChecker::Config config;
    config.productName = textOf (face.card.runTogetherName);
    config.version = version;
    config.productKey = textOf (face.card.updateKey);
    config.productPage = textOf (face.card.productPage);
    config.settings = std::move (settings);
    return config;
}

} // namespace orvello::meter
