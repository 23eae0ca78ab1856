/*
 * Turns the target names a user types into target keys, and words the refusal when that fails.
 * Names are compared in folded form, so "apple-music" and "Apple Music" meet. resolve splits the
 * typed lists and asks keyOf for each part; on a miss, refusal tells a target that is no longer
 * offered from an unknown name and adds the suggestions of near. The lookups work on the choices
 * given to the constructor, while refusal also reads the full catalogue. numbersRefusal is a
 * separate check of an asked loudness and ceiling against the menu's grids.
 */
#include "cli/master/TargetNames.h"

#include "cli/Echoed.h"

#include "targets/TargetKeys.h"
#include "targets/TargetMenu.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace orvello::cli::master {

namespace {

using vantrel::TargetChoice;

bool isRule4ModeKey(std::string_view key)
{
    return vantrel::isRule4ModeKey(key);
}

// Counts the single-letter insertions, deletions and replacements that turn one text into the
// other: "clud" and "club" are 1 apart. One row of the table is enough, as each cell needs just
// its left, upper and upper-left neighbours.
std::size_t levenshtein(const std::string& a, const std::string& b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // The old value of this cell is the upper-left neighbour of the next one, and the line
            // before has already overwritten it in the row.
            diagonal = above;
        }
    }
    return row[b.size()];
}

/** A double as a standard stream writes it by default. */
std::string number(double v)
{
    std::ostringstream text;
    text << v;
    return text.str();
}

bool onList(const std::vector<double>& list, double v)
{
    // The tolerance lets a typed number match a grid value that differs from it by floating-point
    // rounding alone.
    return std::any_of(list.begin(), list.end(), [v](double x) { return std::fabs(x - v) <= 1e-9; });
}

} // namespace

std::string folded(std::string_view text)
{
    std::string out;
    // Spaces, hyphens, other signs and the bytes of non-ASCII letters are dropped, so a text made
    // of nothing else folds to an empty string. The explicit ranges keep the result independent of
    // the locale.
    for (const char c : text) {
        if (c >= 'A' && c <= 'Z')
            out += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out += c;
    }
    return out;
}

std::vector<TargetChoice> TargetNames::offered()
{
    const auto& menu = vantrel::TargetMenu::of();
    const std::vector<TargetChoice> all = vantrel::targetChoices();
    std::vector<TargetChoice> out;
    // The menu sets the order and the catalogue supplies the data. A catalogue target without a
    // menu row is left out, and so is a menu row whose key the catalogue does not have.
    for (const auto* groups : {&menu.groups, &menu.more})
        for (const auto& group : *groups)
            for (const auto& row : group.rows)
                for (const auto& choice : all)
                    if (choice.key == row.key) {
                        out.push_back(choice);
                        break;
                    }
    return out;
}

TargetNames::TargetNames(std::vector<TargetChoice> choices) : choices_(std::move(choices)) {}

std::string TargetNames::publicKey(std::string_view key)
{
    // The six letters of the prefix are cut and the rest is folded, so a mode key "curve4Dense"
    // would read "dense". Any other key is returned unchanged, capitals included.
    if (isRule4ModeKey(key) && key.substr(0, 6) == "curve4")
        return folded(key.substr(6));
    return std::string(key);
}

std::string TargetNames::kebab(std::string_view key)
{
    std::string out;
    for (const char c : key) {
        if (c >= 'A' && c <= 'Z') {
            // "allStreaming" becomes "all-streaming". A capital at the very start gets no hyphen
            // before it.
            if (!out.empty())
                out += '-';
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

std::string TargetNames::shownName(const TargetChoice& choice) const
{
    return isRule4ModeKey(choice.key) ? publicKey(choice.key) : kebab(choice.key);
}

std::optional<TargetChoice> TargetNames::choice(std::string_view key) const
{
    for (const auto& c : choices_)
        if (c.key == key)
            return c;
    return std::nullopt;
}

std::optional<std::string> TargetNames::keyOf(std::string_view name) const
{
    const std::string asked = folded(name);
    // All keys are tried before any display name, so a name that equals one target's key is never
    // taken by another target's display name, whatever their order.
    for (const auto& c : choices_)
        if (folded(c.key) == asked)
            return c.key;
    for (const auto& c : choices_) {
        const std::string byName = folded(c.name);
        // A mode also answers to its display name with a 4 added, so one named "Dense" is found by
        // "dense4".
        if (byName == asked || (isRule4ModeKey(c.key) && byName + "4" == asked))
            return c.key;
    }
    return std::nullopt;
}

std::vector<std::string> TargetNames::near(std::string_view name) const
{
    const std::string asked = folded(name);
    struct Candidate {
        std::size_t score;
        std::string shown;
    };
    std::vector<Candidate> candidates;
    for (const auto& c : choices_) {
        const std::string key = folded(c.key);
        const std::string display = folded(c.name);
        const std::size_t distance = std::min(levenshtein(asked, key), levenshtein(asked, display));
        // The minimum lengths keep short texts from matching nearly everything: a single typed
        // letter is not searched for inside names, and a two-letter key such as "cd" is not
        // searched for inside the typed text.
        const bool contains = (asked.size() >= 2
                               && (key.find(asked) != std::string::npos || display.find(asked) != std::string::npos))
            || (key.size() >= 3 && asked.find(key) != std::string::npos);
        // Containment outranks the distance: "stream" is six letters short of "allstreaming" but
        // scores 1, like a single typing slip. Without containment, two edits are the limit.
        if (contains)
            candidates.push_back({distance == 0 ? 0u : 1u, shownName(c)});
        else if (distance <= 2)
            candidates.push_back({distance, shownName(c)});
    }
    // The sort is stable, so targets with equal scores keep the order of the choices, and the cut
    // to six below drops the weakest matches.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score < b.score; });
    std::vector<std::string> out;
    for (std::size_t i = 0; i < candidates.size() && i < 6; ++i)
        out.push_back(candidates[i].shown);
    return out;
}

std::vector<std::string> TargetNames::resolve(const std::vector<std::string>& names, std::string& error,
                                              std::string_view lister) const
{
    std::vector<std::string> keys;
    // Keeps the first place of a key and ignores repeats, so "clean,by-ear" does not master clean
    // twice.
    const auto add = [&keys](const std::string& key) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(key);
    };
    for (const auto& value : names) {
        std::size_t from = 0;
        // Running while from is at most the size lets the last part through, and from moves on
        // before the empty test so that skipping cannot loop forever. "cd,,lp" gives "cd", an
        // empty part that is skipped, and "lp".
        while (from <= value.size()) {
            const std::size_t comma = std::min(value.find(',', from), value.size());
            const std::string part = value.substr(from, comma - from);
            from = comma + 1;
            if (part.empty())
                continue;
            const std::string f = folded(part);
            if (f == "byear" || f == "choosebyear") {
                // The by-ear names stand for a group, not one target, so they are expanded here,
                // before keyOf could refuse them.
                for (const auto& key : vantrel::kRule4Modes)
                    add(key);
                continue;
            }
            const auto key = keyOf(part);
            if (!key) {
                // One unknown name refuses the whole request: the keys found so far are dropped,
                // and the error speaks of the first bad name.
                error = refusal(part, lister);
                return {};
            }
            add(*key);
        }
    }
    // Reached with an empty list, or with values made of nothing but commas. On success the error
    // is left as the caller passed it.
    if (keys.empty())
        error = "no target named";
    return keys;
}

std::string TargetNames::refusal(const std::string& name, std::string_view lister) const
{
    const std::string asked = folded(name);
    const std::string quoted = "\"" + cli::echoed(name) + "\"";
    // keyOf has already failed on the offered choices when resolve calls this, so a match in the
    // full catalogue means a target that exists but is not offered. The tests run from the most
    // specific reason to the general one.
    for (const auto& c : vantrel::targetChoices()) {
        if (folded(c.key) != asked && folded(c.name) != asked)
            continue;
        if (vantrel::isKeyIn(vantrel::kWithdrawnTargets, c.key))
            return quoted + " is offered no more (a distributor, YouTube Music): master for a streaming service or a "
                            "standard instead";
        if (c.autoLoudness || isRule4ModeKey(c.key) || vantrel::isKeyIn(vantrel::kCurveModes, c.key))
            return quoted + " is a mode offered no more (the max modes, the curve modes and Nuke are gone): the modes "
                            "are clean, dense and extreme, by-ear all three";
        return quoted + " is offered no more: name cd, lp, club, own, a standard or a service (" + std::string(lister)
            + " lists them)";
    }
    const auto names = near(name);
    std::string sentence = "no mastering target is named " + quoted;
    if (names.empty())
        return sentence + "; " + std::string(lister) + " lists them";
    sentence += "; near: ";
    for (std::size_t i = 0; i < names.size(); ++i)
        sentence += (i > 0 ? ", " : "") + names[i];
    return sentence;
}

std::string TargetNames::lufsRange()
{
    const auto& grid = vantrel::TargetMenu::ownLufs();
    // The step is read from the first two values, so the grid needs at least two and even spacing
    // for the sentence to hold. A grid of -20, -19.5 and so on up to -6 would read "-20 to -6 LUFS
    // in steps of 0.5".
    return number(grid.front()) + " to " + number(grid.back()) + " LUFS in steps of " + number(grid[1] - grid[0]);
}

std::string TargetNames::tpRange()
{
    const auto& grid = vantrel::TargetMenu::ownDbtp();
    std::string out;
    // Three values a, b and c read "a, b or c". The first test comes before the last-value test,
    // so a single value gets no "or".
    for (std::size_t i = 0; i < grid.size(); ++i)
        out += (i == 0 ? "" : i + 1 == grid.size() ? " or " : ", ") + number(grid[i]);
    return out + " dBTP";
}

// An empty answer means that the numbers are accepted, or that none were asked. The option names
// come from the caller, so the sentence can use the spelling its user knows.
std::string TargetNames::numbersRefusal(const std::vector<std::string>& keys, const vantrel::TargetEdit& edit,
                                        std::string_view lufsOption, std::string_view tpOption,
                                        std::string_view ownOption)
{
    if (!edit.lufs && !edit.dbtp)
        return {};
    const std::string subject = edit.lufs && edit.dbtp ? std::string(lufsOption) + " and " + std::string(tpOption) + " go"
                                : edit.lufs          ? std::string(lufsOption) + " goes"
                                                     : std::string(tpOption) + " goes";
    const TargetNames names(offered());
    // A single key besides own is enough to refuse, even when own is among the keys too, and the
    // first such key is named.
    for (const auto& key : keys)
        if (key != "own") {
            const auto c = names.choice(key);
            // A key that is not among the offered targets has no display name here, so its public
            // key is shown instead.
            return subject + " with " + std::string(ownOption) + " only: " + (c ? c->name : publicKey(key))
                + " has its own loudness and ceiling";
        }
    // Reached once no other target is in the list. Loudness is tested before the ceiling, so when
    // both are off their grids the loudness alone is reported.
    if (edit.lufs && !onList(vantrel::TargetMenu::ownLufs(), *edit.lufs))
        return std::string(lufsOption) + " " + number(*edit.lufs) + ": Own's loudness is " + lufsRange();
    if (edit.dbtp && !onList(vantrel::TargetMenu::ownDbtp(), *edit.dbtp))
        return std::string(tpOption) + " " + number(*edit.dbtp) + ": Own's ceiling is " + tpRange();
    return {};
}

} // namespace orvello::cli::master
