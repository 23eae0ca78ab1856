#pragma once

#include "targets/TargetCatalog.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvello::cli::master {

/** Mastering targets as people type them: folded names, the by-ear modes, the names near an
    unknown one, and the refusals of names and numbers, in sentences. Read-only once built. */
class TargetNames
{
public:
    /** The choices the command line can name, in menu order. */
    static std::vector<vantrel::TargetChoice> offered();

    explicit TargetNames(std::vector<vantrel::TargetChoice> choices);

    /** The key a target is shown and named by: a rule-4 mode by its short name ("dense"). */
    static std::string publicKey(std::string_view key);
    /** The key in kebab case: "allStreaming" gives "all-streaming". */
    static std::string kebab(std::string_view key);

    /** The offered choice with exactly this key. */
    std::optional<vantrel::TargetChoice> choice(std::string_view key) const;
    /** The key one typed name names, by its folded key first, then by its folded name. */
    std::optional<std::string> keyOf(std::string_view name) const;
    /** Up to six shown names near a typed name, nearest first. */
    std::vector<std::string> near(std::string_view name) const;
    /** The keys of every --target value, each once in order of first mention; empty with `error`
        set when a name is unknown or nothing was named. */
    std::vector<std::string> resolve(const std::vector<std::string>& names, std::string& error,
                                     std::string_view lister) const;
    /** The sentence that refuses a name keyOf could not place. */
    std::string refusal(const std::string& name, std::string_view lister) const;

    /** Own's loudness range in words. */
    static std::string lufsRange();
    /** Own's ceilings in words. */
    static std::string tpRange();
    /** The sentence that refuses loudness or ceiling numbers; empty when they are accepted. */
    static std::string numbersRefusal(const std::vector<std::string>& keys, const vantrel::TargetEdit& edit,
                                      std::string_view lufsOption, std::string_view tpOption,
                                      std::string_view ownOption);

private:
    std::string shownName(const vantrel::TargetChoice& choice) const;

    std::vector<vantrel::TargetChoice> choices_;
};

/** The ASCII letters and digits of a text, letters in lower case. */
std::string folded(std::string_view text);

} // namespace orvello::cli::master
