/*
 * Turns the body of a GitHub reply into a GithubRelease. Without a tag prefix the body is the
 * release itself; with one it is a list, searched for the highest version. Both paths end with a
 * pointer into the parsed JSON and a version text, from which the result is built. Members that
 * are missing or of the wrong type read as empty or false and raise no error.
 */
#include "appkit/update/GithubReply.h"

#include "appkit/update/Versions.h"

#include <nlohmann/json.hpp>

namespace korvane::appkit::update
{

namespace
{

using Json = nlohmann::json;

std::string textOf (const Json& object, const char* key)
{
    if (! object.is_object())
        return {};

    const auto found = object.find (key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool flagOf (const Json& object, const char* key)
{
    const auto found = object.find (key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

std::string trimmed (std::string text)
{
    const auto blank = [] (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };

    while (! text.empty() && blank (text.back()))
        text.pop_back();

    size_t start = 0;

    while (start < text.size() && blank (text[start]))
        ++start;

    return text.substr (start);
}

/** A tag's version: trimmed, with a leading v dropped when a well-formed version follows. */
std::string versionOfTag (const std::string& tag)
{
    auto text = trimmed (tag);

    // "v1.2.0" becomes "1.2.0", while "vNext" stays whole and is refused later.
    if (! text.empty() && (text.front() == 'v' || text.front() == 'V') && parseVersion (std::string_view (text).substr (1)))
        text.erase (0, 1);

    return text;
}

} // namespace

std::optional<GithubRelease> readGithubReply (std::string_view body, const juce::String& repository,
                                              const juce::String& tagPrefix)
{
    // The last argument turns exceptions off; broken JSON gives a discarded value instead.
    const auto reply = Json::parse (body.begin(), body.end(), nullptr, false);

    if (reply.is_discarded())
        return std::nullopt;

    // Points into reply, so it is valid only as long as reply lives. Null means that no list entry
    // has matched yet.
    const Json* release = nullptr;
    std::string version;

    if (tagPrefix.isEmpty())
    {
        if (! reply.is_object())
            return std::nullopt;

        release = &reply;
        version = versionOfTag (textOf (reply, "tag_name"));
    }
    else
    {
        if (! reply.is_array())
            return std::nullopt;

        const auto prefix = tagPrefix.toStdString();
        std::optional<Version> best;

        for (const auto& element : reply)
        {
            if (! element.is_object() || flagOf (element, "draft") || flagOf (element, "prerelease"))
                continue;

            const auto tag = trimmed (textOf (element, "tag_name"));

            // A tag equal to the prefix has no version left to read, so it is skipped too.
            if (tag.size() <= prefix.size() || tag.compare (0, prefix.size(), prefix) != 0)
                continue;

            const auto rest = std::string_view (tag).substr (prefix.size());
            const auto parsed = parseVersion (rest);

            if (! parsed || *parsed == Version {})
                continue;

            // The list need not be sorted. Of two equal versions the one met first stays.
            if (! best || *parsed > *best)
            {
                best = parsed;
                release = &element;
                // Has to be a copy: rest looks into tag, which is gone after this pass of the
                // loop.
                version = std::string (rest);

                // parseVersion accepts a leading v, so with the prefix "piano-" the tag
                // "piano-v1.2.0" gets here as "v1.2.0".
                if (version.front() == 'v' || version.front() == 'V')
                    version.erase (0, 1);
            }
        }

        if (release == nullptr)
            return std::nullopt;
    }

    // Matters for the single release, whose tag may be empty or any text; a version from the list
    // has already been parsed.
    if (version.empty() || ! parseVersion (version))
        return std::nullopt;

    GithubRelease result;
    result.latest = juce::String (version);
    result.url = juce::String::fromUTF8 (textOf (*release, "html_url").c_str());

    // With a prefix the whole list is linked, because GitHub's latest page knows nothing of the
    // prefix and could show a release with another tag.
    if (result.url.isEmpty())
        result.url = juce::String ("https://") + kGithubWebHost + "/" + repository
                     + (tagPrefix.isNotEmpty() ? "/releases" : "/releases/latest");

    result.name = juce::String::fromUTF8 (textOf (*release, "name").c_str());
    return result;
}

} // namespace korvane::appkit::update
