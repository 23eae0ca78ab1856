/*
 * Builds the target menu once from the catalogue's choices and answers which keys it offers and in
 * what order. The constructor fills the main and further groups, noting each key it places, and
 * then collects what is left into a last group. Stored wishes are translated to current keys by
 * offered(), which works from its own table and does not consult the built menu. The own target's
 * numbers are snapped to fixed grids.
 */
#include "targets/TargetMenu.h"

#include "targets/TargetCatalog.h"

#include <cmath>
#include <utility>

namespace orvello::vantrel {

namespace {

struct GroupSpec {
    std::string title;
    std::vector<std::string> keys;
    std::string catalogueGroup; ///< empty for none
    bool character = false;
    bool own = false;
};

bool isModeKey(std::string_view key)
{
    return isKeyIn(kByEar, key) || isKeyIn(kCurveModes, key) || isRule4ModeKey(key);
}

const TargetChoice* firstWithKey(const std::vector<TargetChoice>& choices, std::string_view key)
{
    for (const TargetChoice& c : choices)
        if (c.key == key)
            return &c;
    return nullptr;
}

// Rows follow spec.keys first and then the members of the catalogue group in catalogue order. A
// key the catalogue lacks is skipped and not added to `used`.
TargetGroup build(const GroupSpec& spec, const std::vector<TargetChoice>& choices, std::vector<std::string>& used)
{
    std::vector<std::string> keys = spec.keys;
    if (!spec.catalogueGroup.empty())
        for (const TargetChoice& c : choices)
            if (c.group == spec.catalogueGroup)
                keys.push_back(c.key);

    TargetGroup group{spec.title, {}, spec.character, spec.own};
    for (const std::string& key : keys) {
        const TargetChoice* c = firstWithKey(choices, key);
        if (!c)
            continue;
        TargetRow row{c->key, c->name, {}, c->lufs, c->dbtp, isModeKey(key), std::nullopt};
        if (isRule4ModeKey(key)) {
            // A rule-4 mode's loudness is a limit and not an aim, so the row shows an "up to"
            // figure in place of the number copied from the choice.
            row.lufs.reset();
            row.upToLufs = rule4ModeCeiling(key);
        }
        group.rows.push_back(std::move(row));
        used.push_back(key);
    }
    return group;
}

void append(std::vector<TargetGroup>& to, TargetGroup group)
{
    if (!group.rows.empty())
        to.push_back(std::move(group));
}

// Needs a grid with at least one value. The strict comparison keeps the earlier value on a tie:
// -14.25 lies midway between -14.5 and -14 and gives -14.5.
double nearest(const std::vector<double>& grid, double v)
{
    double best = grid.front();
    for (double g : grid)
        if (std::fabs(g - v) < std::fabs(best - v))
            best = g;
    return best;
}

} // namespace

TargetMenu::TargetMenu()
{
    const std::vector<TargetChoice> choices = targetChoices();
    std::vector<std::string> used;

    // These calls must come before the leftover loop, which relies on `used` to avoid showing a
    // key twice. Groups that end up empty are dropped by append().
    append(groups, build({"groupForStreaming", kRule4Modes, {}, true, false}, choices, used));
    append(groups, build({"groupRelease", kRule4Releases, {}, false, false}, choices, used));
    append(groups, build({"", {"own"}, {}, false, true}, choices, used));
    append(more, build({"groupStandards", {}, "standard", false, false}, choices, used));
    append(more, build({"groupServices", kServices, {}, false, false}, choices, used));

    TargetGroup other{"groupOther", {}, false, false};
    for (const TargetChoice& c : choices) {
        if (isKeyIn(used, c.key) || isKeyIn(kWithdrawnTargets, c.key))
            continue;
        // Older loudness modes stay in the catalogue but get no row here; offered() maps their
        // stored keys to the curve4 modes.
        if (!isKeyIn(kRule4Modes, c.key)
            && (c.autoLoudness || isKeyIn(kByEar, c.key) || isKeyIn(kCurveModes, c.key) || c.key == "curve4Nuke"))
            continue;
        if (c.key == "cdDynamic" || c.key == "bandcamp")
            continue;
        other.rows.push_back(TargetRow{c.key, c.name, {}, c.lufs, c.dbtp, false, std::nullopt});
    }
    append(more, std::move(other));
}

const TargetMenu& TargetMenu::of()
{
    static const TargetMenu menu;
    return menu;
}

bool TargetMenu::offers(std::string_view key) const
{
    for (const auto* list : {&groups, &more})
        for (const TargetGroup& group : *list)
            for (const TargetRow& row : group.rows)
                if (row.key == key)
                    return true;
    return false;
}

std::vector<std::string> TargetMenu::offered(const std::vector<std::string>& wishes)
{
    static const std::vector<std::pair<std::string_view, std::string_view>> kCurrent{
        {"maxClean", "curve4Clean"},     {"curveClean", "curve4Clean"},     {"maxDense", "curve4Dense"},
        {"curveDense", "curve4Dense"},   {"maxExtreme", "curve4Extreme"},   {"curveExtreme", "curve4Extreme"},
        {"maxNuke", "curve4Extreme"},    {"curveNuke", "curve4Extreme"},    {"curve4Nuke", "curve4Extreme"},
        {"cdDynamic", "cd"}};

    std::vector<std::string> result;
    bool withdrawnDropped = false;
    for (const std::string& wish : wishes) {
        if (wish == "bandcamp")
            continue;
        if (isKeyIn(kWithdrawnTargets, wish)) {
            withdrawnDropped = true;
            continue;
        }
        std::string key = wish;
        // The comparison is with the original wish, so a key is translated at most once and never
        // through a chain of entries.
        for (const auto& [stored, current] : kCurrent)
            if (stored == wish)
                key = std::string(current);
        // Different old keys can lead to the same current one: "maxClean" and "curveClean"
        // together give a single "curve4Clean".
        if (!isKeyIn(result, key))
            result.push_back(std::move(key));
    }
    // The fallback applies only when a withdrawn target was dropped and nothing else remains.
    // {"distrokid"} becomes {"curve4Dense"}, {"distrokid", "cd"} becomes {"cd"}, and {"bandcamp"}
    // or an empty list stays empty.
    if (withdrawnDropped && result.empty())
        result.push_back("curve4Dense");
    return result;
}

std::vector<std::string> TargetMenu::ordered(const std::vector<std::string>& keys) const
{
    std::vector<std::string> result;
    // Walking the menu instead of `keys` gives menu order, drops keys without a row and ignores
    // repeats in the input.
    for (const auto* list : {&groups, &more})
        for (const TargetGroup& group : *list)
            for (const TargetRow& row : group.rows)
                if (isKeyIn(keys, row.key))
                    result.push_back(row.key);
    return result;
}

const std::vector<double>& TargetMenu::ownLufs()
{
    static const std::vector<double> grid = [] {
        std::vector<double> values;
        // Counting in integers and halving gives exact steps from -20 to -6 LUFS, 29 values with
        // no accumulated rounding.
        for (int i = -40; i <= -12; ++i)
            values.push_back(i * 0.5);
        return values;
    }();
    return grid;
}

const std::vector<double>& TargetMenu::ownDbtp()
{
    static const std::vector<double> grid{-3, -2, -1.5, -1, -0.5, -0.3, -0.1};
    return grid;
}

TargetNumbers TargetMenu::onGrid(TargetNumbers numbers)
{
    // Values outside a grid go to its nearest end, so -30 LUFS becomes -20. The finite test is
    // needed because NaN fails every comparison in nearest() and would return the first grid
    // value, -20 or -3, in place of these defaults.
    return {std::isfinite(numbers.lufs) ? nearest(ownLufs(), numbers.lufs) : -14.0,
            std::isfinite(numbers.dbtp) ? nearest(ownDbtp(), numbers.dbtp) : -1.0};
}

} // namespace orvello::vantrel
