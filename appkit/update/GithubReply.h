#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string_view>

namespace korvane::appkit::update
{

/** The release a GitHub reply names. */
struct GithubRelease
{
    juce::String latest;
    juce::String url;
    juce::String name;
};

/** Reads GitHub's reply: the latest release (an object), or with a tag prefix the newest
    stable release among a list whose tags start with the prefix. Empty when the reply is not
    JSON of that shape or names no usable version. The releases page of the repository stands in
    for a release without its own page. */
std::optional<GithubRelease> readGithubReply (std::string_view body, const juce::String& repository,
                                              const juce::String& tagPrefix);

/** GitHub's web host, which hosts the release pages. */
inline constexpr const char* kGithubWebHost = "github.com";

/** The address of GitHub's REST API. */
inline constexpr const char* kGithubApi = "https://api.github.com";

} // namespace korvane::appkit::update
