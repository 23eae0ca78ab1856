#pragma once

#include "appkit/UpdateChecker.h"
#include "appkit/VersionBadge.h"
#include "measure/stamp/BuildStamp.h"
#include "meter/app/AppFace.h"

#include <functional>

namespace orvello::meter
{

class UsageConsent;

/** The about panel's record for a face: its card, accent and product page, its logo (a painter
    that draws nothing when the face has none), the build record's commit, time, dirty flag and
    kind, this system's name and architecture, one library row per credit name of the face and,
    when a consent is given, the face asks for usage data and is not in web mode, the usage-data
    switch. `consent` may be null. Message thread. */
korvane::appkit::VersionBadge::Config aboutConfig (AppFace const& face, orvello::BuildStamp const& stamp,
                                                   UsageConsent* consent);

/** The update checker's record for a face: the card's run-together name, the version given, the
    card's update key and product page, and the settings getter (moved in). With the update key
    set, the checker asks the maker's endpoint and never the code host. */
korvane::appkit::UpdateChecker::Config updateConfig (AppFace const& face, juce::String const& version,
                                                     std::function<juce::PropertiesFile*()> settings);

/** The operating system's name as the about panel shows it: every "Mac OSX" made "macOS". */
juce::String shownSystemName (juce::String const& name);

/** The processor architecture this program was built for ("x86_64", "arm64"). */
juce::String builtArchitecture();

} // namespace orvello::meter
