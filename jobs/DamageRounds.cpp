// The engine configuration (through the catalogue) names the landing's experiment namespace
// relative to the session's, so it is read before the session's experiments are declared.
#include "targets/TargetCatalog.h"

#include "jobs/DamageRounds.h"
#include "jobs/ProgressMeter.h"

#include "core/text/Catalog.h"
#include "core/text/Facts.h"
#include "core/text/Lang.h"
#include "core/text/Text.h"
#include "measure/SpokenLanguage.h"
#include "targets/TargetKeys.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace orvello::vantrel {

namespace {

using korvane::session::experiment::DamageStop;
using korvane::session::text::Unit;

/** Tries within this much of the least damage may still be kept when none is within the max. */
constexpr double kNearLeastDamage = 0.02;

/** The steps of the search whose tries are kept in flight: the next, and the one after it. */
constexpr int kStepsAhead = 2;

std::optional<double> known(double value)
{
    if (std::isfinite(value))
        return value;
    return std::nullopt;
}

Said amount(std::optional<double> v, Unit unit, int digits) { return Said::amount(v, unit, digits, false); }

/** A try's line around its number and what it made. */
Said tryWords(Said number, Said made)
{
    return Said::wordsOr("logDamageTry", "Damage stop, try {0}: {1}", {std::move(number), std::move(made)});
}

Said tryLine(const DamageStop::Try& t, int index, double damageMax)
{
    const Said number = Said::literal(std::to_string(index));
    if (!std::isfinite(t.lufs))
        return tryWords(number, Said::wordsOr("logDamageNotMade", "not made"));
    Said made = amount(t.lufs, Unit::lufs, 1);
    if (std::isfinite(t.target))
        made = Said::wordsOr("logDamageUnder", "{0} under a {1} ceiling", {made, amount(t.target, Unit::lufs, 1)});
    made = Said::wordsOr("logDamageFigure", "{0}, damage {1} (max {2})",
                         {made, amount(known(t.damage), Unit::none, 2), amount(known(damageMax), Unit::none, 2)});
    return tryWords(number, made);
}

/** Stands in a said text for what a line may fill in there. */
constexpr std::string_view kMark = "\x1f";

/** Whether `line` is `said`, in any language, with its mark filled by some text that is not
    empty (by digits alone when `number`). */
bool saysAroundMark(std::string_view line, const Said& said, bool number)
{
    using korvane::session::text::Lang;
    for (std::size_t lang = 0; lang < korvane::session::text::kLangCount; ++lang)
    {
        const std::string text = said.in(static_cast<Lang>(lang));
        const std::size_t at = text.find(kMark);
        if (at == std::string::npos)
            continue;
        const std::string_view before = std::string_view(text).substr(0, at);
        const std::string_view after = std::string_view(text).substr(at + kMark.size());
        if (line.size() <= before.size() + after.size() || !line.starts_with(before) || !line.ends_with(after))
            continue;
        const std::string_view filled = line.substr(before.size(), line.size() - before.size() - after.size());
        if (!number || filled.find_first_not_of("0123456789") == std::string_view::npos)
            return true;
    }
    return false;
}

/** Whether `line` is `sentence` with each of its placeholders ({name}) filled by some text that
    is not empty: the words between the placeholders stand in the line, in their order, and the
    line begins and ends as the sentence does. An empty sentence matches no line. */
bool fillsSentence(std::string_view line, std::string_view sentence)
{
    if (sentence.empty())
        return false;
    std::vector<std::string_view> words;
    std::size_t from = 0;
    for (std::size_t open = sentence.find('{'); open != std::string_view::npos; open = sentence.find('{', from))
    {
        const std::size_t close = sentence.find('}', open);
        if (close == std::string_view::npos)
            break;
        words.push_back(sentence.substr(from, open - from));
        from = close + 1;
    }
    words.push_back(sentence.substr(from));
    if (!line.starts_with(words.front()))
        return false;
    std::size_t at = words.front().size();
    for (std::size_t i = 1; i + 1 < words.size(); ++i)
    {
        // A placeholder's text comes first: at least one byte of it.
        const std::size_t found = line.find(words[i], at + 1);
        if (found == std::string_view::npos)
            return false;
        at = found + words[i].size();
    }
    if (words.size() == 1)
        return line == words.front();
    const std::string_view last = words.back();
    return line.size() > at + last.size() && line.ends_with(last);
}

/** The closing line of a stop: how it ended and the try it delivered (`k`). */
Said summaryLine(int outcome, const Said& k)
{
    switch (outcome)
    {
    case DamageStop::openingNotGraded:
        return Said::wordsOr("logDamageNotGraded", "Damage stop: not graded, try {0} delivered", {k});
    case DamageStop::laterWithin:
        return Said::wordsOr("logDamageLowered", "Damage stop: lowered, try {0} delivered", {k});
    case DamageStop::noneWithin:
        return Said::wordsOr("logDamageLeast",
                             "Damage stop: over the max at every try, the least damage, try {0} delivered", {k});
    case DamageStop::damageFloor:
        return Said::wordsOr("logDamageFloor", "Damage stop: a floor, the damage hardly fell, try {0} delivered", {k});
    default:
        return Said::wordsOr("logDamageWithin", "Damage stop: within the max, try {0} delivered", {k});
    }
}

/** Drops every job that the search can no longer keep. */
void prune(std::vector<std::unique_ptr<DamageTake>>& jobs, const DamageStop& stop)
{
    bool within = false;
    double least = std::nan("");
    for (int i = 0; i < stop.tries(); ++i)
    {
        const DamageStop::Try& t = stop.at(i);
        if (!std::isfinite(t.lufs))
            continue;
        within = within || t.within != 0;
        if (std::isfinite(t.damage) && !(least <= t.damage))
            least = t.damage;
    }
    const int kept = stop.kept();
    for (std::size_t i = 0; i < jobs.size(); ++i)
    {
        if (static_cast<int>(i) == kept)
            continue;
        const DamageStop::Try& t = stop.at(static_cast<int>(i));
        const bool close = !within && std::isfinite(t.lufs) && std::isfinite(t.damage) &&
                           t.damage <= least + kNearLeastDamage;
        if (!close)
            jobs[i].reset();
    }
}

} // namespace

DamageRounds::Relay::Relay(std::shared_ptr<MasterObserver> observer, int tryNumber, std::shared_ptr<ToldBar> told,
                           int tries, bool held)
    : observer(std::move(observer)), tryNumber(tryNumber), told(std::move(told)), tries(tries), hold(held)
{
    if (!held)
        placeBar();
}

void DamageRounds::ToldBar::searchSure(int tries)
{
    const std::lock_guard lock(mutex);
    if (searching || tries < 1)
        return;
    searching = true;
    ownFrom = firstOwn;
    toldFrom = bar;
    // The first master's bar follows its time up to the end of its grading's rounds (a crest
    // measured beside them is filled only at the stop's end); a gentler master takes a share of
    // the first's time. What is left of the told bar is split between the two by time.
    const double crest = ProgressMeter::sharesOf(false, ProgressMeter::After::damageStop)[3] *
                         (1.0 - ProgressMeter::gradingRounds);
    const double firstLeft = std::max(0.0, ProgressMeter::stopFirst - crest - ownFrom);
    const double triesWork = static_cast<double>(tries) * ProgressMeter::gentlerWork * ProgressMeter::stopFirst;
    if (firstLeft > 0)
        scale = (1.0 - toldFrom) / (firstLeft + triesWork);
}

void DamageRounds::Relay::placeBar()
{
    if (told && tryNumber > 0)
    {
        const std::lock_guard lock(told->mutex);
        from = told->bar;
        // An equal part of what is left for this try and each the search may still make after it.
        span = (1.0 - from) / static_cast<double>(std::max(1, tries - tryNumber + 1));
    }
}

void DamageRounds::Relay::progress(const MasterProgress& progress)
{
    const std::lock_guard lock(flow);
    if (hold)
        last = progress;
    else
        tell(progress);
}

void DamageRounds::Relay::live()
{
    const std::lock_guard lock(flow);
    if (!hold)
        return;
    hold = false;
    placeBar();
    if (last)
        tell(*std::exchange(last, std::nullopt));
}

void DamageRounds::Relay::tell(const MasterProgress& progress)
{
    MasterProgress copy = progress;
    copy.tryNumber = tryNumber;
    if (tryNumber > 0)
        copy.handedOver = true;
    if (told)
    {
        const std::lock_guard lock(told->mutex);
        // A master's own 1 is the stop's end; below it, its bar fills its part.
        double bar = copy.bar >= 1.0 ? 1.0 : std::min(from + span * copy.bar, std::nextafter(1.0, 0.0));
        if (tryNumber == 0 && copy.bar < 1.0)
        {
            told->firstOwn = std::max(told->firstOwn, copy.bar);
            if (told->searching)
                bar = std::min(told->toldFrom + told->scale * std::max(0.0, copy.bar - told->ownFrom),
                               std::nextafter(1.0, 0.0));
        }
        copy.bar = std::max(told->bar, bar);
        told->bar = copy.bar;
    }
    observer->progress(copy);
}

void DamageRounds::Relay::mastered(MasterResult result)
{
    observer->mastered(std::move(result));
}

void DamageRounds::Relay::settled(SettledResult result)
{
    observer->settled(std::move(result));
}

void DamageRounds::Relay::damaged(DamageResult result)
{
    observer->damaged(std::move(result));
}

void DamageRounds::Relay::stopped(StopResult result)
{
    observer->stopped(std::move(result));
}

void DamageRounds::Relay::fitted(FitResult) {}

void DamageRounds::Relay::failed(std::string text, FailReason reason)
{
    const std::lock_guard lock(mutex);
    failure = std::make_pair(std::move(text), reason);
}

bool DamageRounds::Relay::takesKeptAudio() const
{
    return observer->takesKeptAudio();
}

void DamageRounds::Relay::keptAudio(MasterResult master)
{
    observer->keptAudio(std::move(master));
}

std::optional<std::pair<std::string, FailReason>> DamageRounds::Relay::held() const
{
    const std::lock_guard lock(mutex);
    return failure;
}

DamageRounds::DamageRounds(double damageMax, std::shared_ptr<MasterObserver> observer,
                           std::shared_ptr<const std::atomic<bool>> flag, TakeMaker makeTake, Ahead ahead)
    : damageMax(damageMax),
      observer(std::move(observer)),
      flag(std::move(flag)),
      makeTake(std::move(makeTake)),
      ahead(std::move(ahead))
{
}

bool DamageRounds::cancelled() const
{
    return flag && flag->load();
}

bool DamageRounds::master()
{
    const auto relay = std::make_shared<Relay>(observer, 0, told);
    take = makeTake(std::nan(""), relay);
    if (take && take->make())
    {
        take->handOver();
        return true;
    }
    take.reset();
    if (const auto failure = relay->held())
        observer->failed(failure->first, failure->second);
    else
        observer->failed(ShellWords::say("failCancelled"), FailReason::told);
    return false;
}

std::optional<double> DamageRounds::maximumOf(const MasterOrder& order)
{
    const std::string& key = order.target;
    if (!isRule4ModeKey(key) && !hasTargetNumbers(key))
        return std::nullopt;
    if (order.driveDb)
        return std::nullopt;
    if (order.damageMax)
        return order.damageMax;
    return TargetCatalog::instance().damageMax(key, TargetEdit{order.lufs, order.tp});
}

int DamageRounds::triesOf(const DamageStop& stop)
{
    DamageStop probe = stop;
    int tries = 0;
    while (!std::isnan(probe.next()))
    {
        probe.take(std::nan(""), std::nan(""));
        ++tries;
    }
    return tries;
}

std::vector<std::string> DamageRounds::lines(const DamageStop& stop, double damageMax)
{
    std::vector<std::string> out;
    for (const Said& line : saidLines(stop, damageMax))
        out.push_back(line.text());
    return out;
}

std::vector<Said> DamageRounds::saidLines(const DamageStop& stop, double damageMax)
{
    std::vector<Said> out;
    for (int i = 0; i < stop.tries(); ++i)
        out.push_back(tryLine(stop.at(i), i, damageMax));
    out.push_back(summaryLine(stop.outcome(), Said::literal(std::to_string(stop.kept()))));
    return out;
}

bool DamageRounds::closesAStop(std::string_view line)
{
    // The closing line of each way a stop can end, in every language, around the kept try's
    // number: a mark stands for the number, and the text on either side of it must match.
    for (const int outcome : {1, 2, 3, 4, 5})
        if (saysAroundMark(line, summaryLine(outcome, Said::literal(std::string(kMark))), true))
            return true;
    return false;
}

Said DamageRounds::firstTryLine(double lufs, double damage, double damageMax)
{
    DamageStop::Try first;
    first.lufs = lufs;
    first.damage = damage;
    return tryLine(first, 0, damageMax);
}

bool DamageRounds::tellsAFirstTry(std::string_view line)
{
    // The words before the try's figures, in every language: a mark stands for the figures.
    return saysAroundMark(line, tryWords(Said::literal("0"), Said::literal(std::string(kMark))), false);
}

bool DamageRounds::heldAtAQuietTarget(std::string_view line)
{
    namespace text = korvane::session::text;
    for (const text::FactId id : {text::facts::rule4Quiet, text::facts::rule4QuietGain})
    {
        const auto sentences = text::detail::catalogRoot().find("messages").find(text::Text::key(id));
        for (const std::string_view code : text::detail::kLangCodes)
            if (fillsSentence(line, sentences.find(code).text()))
                return true;
    }
    return false;
}

std::vector<DamageRounds::Possible> DamageRounds::possible(const DamageStop& stop, int steps) const
{
    std::vector<Possible> out;
    std::vector<DamageStop> level{stop};
    for (int step = 0; step < steps && !level.empty(); ++step)
    {
        std::vector<DamageStop> below;
        for (const DamageStop& s : level)
        {
            const double ceiling = s.next();
            if (std::isnan(ceiling))
                continue;
            out.push_back(Possible{ceiling, s.tries()});
            // The bracket follows the tries' ceilings alone: a try over the maximum (or not
            // made, which never stops the search at a floor) lowers the loud end, one within it
            // raises the quiet end. Where only one try ahead has room, it goes to the likelier.
            const double over = std::nan("");
            const bool within = likelyWithin(s);
            for (const double damage : {within ? damageMax : over, within ? over : damageMax})
            {
                DamageStop child = s;
                child.take(std::nan(""), damage);
                below.push_back(child);
            }
        }
        level = std::move(below);
    }
    return out;
}

bool DamageRounds::likelyWithin(const DamageStop& stop) const
{
    const double at = stop.next();
    double quieter = quietEnd;
    double quieterDamage = 0.0;
    double louder = std::nan("");
    double louderDamage = std::nan("");
    for (int i = 0; i < stop.tries(); ++i)
    {
        const DamageStop::Try& t = stop.at(i);
        if (!std::isfinite(t.lufs) || !std::isfinite(t.damage))
            continue;
        if (t.lufs <= at && !(t.lufs <= quieter))
        {
            quieter = t.lufs;
            quieterDamage = t.damage;
        }
        else if (t.lufs > at && !(t.lufs >= louder))
        {
            louder = t.lufs;
            louderDamage = t.damage;
        }
    }
    if (!std::isfinite(quieter) || !std::isfinite(louder) || !std::isfinite(at))
        return false;
    // A line that meets the maximum says nothing either way: the louder try's child, over,
    // comes first then.
    const double damage = quieterDamage + (louderDamage - quieterDamage) * (at - quieter) / (louder - quieter);
    return damage < damageMax;
}

void DamageRounds::fly(const DamageStop& stop, int tries, bool making)
{
    std::vector<Possible> wanted = possible(stop, kStepsAhead);
    if (making)
        std::erase(wanted, Possible{stop.next(), stop.tries()});
    std::erase_if(flying, [&](Flying& f) {
        if (std::find(wanted.begin(), wanted.end(), f.at) != wanted.end())
            return false;
        f.made->letGo();
        leaving.push_back(std::move(f.made));
        return true;
    });
    for (const Possible& at : wanted)
    {
        if (std::any_of(flying.begin(), flying.end(), [&](const Flying& f) { return f.at == at; }))
            continue;
        // Tries let go hold their memory until their workers end them.
        std::erase_if(leaving, [](const std::shared_ptr<AheadTry>& gone) { return !gone->making(); });
        if (ahead.room && !ahead.room(static_cast<int>(flying.size() + leaving.size())))
        {
            // A try let go ends within a step of its own. Its place is the next try's once it
            // has, else the search would make the next try alone, with workers idle beside it.
            if (leaving.empty())
                return;
            for (const std::shared_ptr<AheadTry>& gone : leaving)
                gone->settle();
            leaving.clear();
            if (!ahead.room(static_cast<int>(flying.size())))
                return;
        }
        auto relay = std::make_shared<Relay>(observer, at.tryNumber, told, tries, true);
        auto made = std::make_shared<AheadTry>(at.ceiling, relay);
        made->spawn(ahead.spawn, ahead.makeTake, flag);
        flying.push_back(Flying{at, std::move(made), std::move(relay)});
    }
}

DamageRounds::Flying DamageRounds::claim(Possible at, int tries)
{
    const auto found = std::find_if(flying.begin(), flying.end(), [&](const Flying& f) { return f.at == at; });
    if (found != flying.end())
    {
        Flying claimed = std::move(*found);
        flying.erase(found);
        return claimed;
    }
    Flying made;
    made.at = at;
    made.relay = std::make_shared<Relay>(observer, at.tryNumber, told, tries, true);
    made.made = std::make_shared<AheadTry>(at.ceiling, made.relay);
    return made;
}

void DamageRounds::letAllGo()
{
    for (Flying& f : flying)
    {
        f.made->letGo();
        leaving.push_back(std::move(f.made));
    }
    flying.clear();
    for (const std::shared_ptr<AheadTry>& gone : leaving)
        gone->settle();
    leaving.clear();
}

void DamageRounds::grade()
{
    std::unique_ptr<DamageTake> first = std::move(take);
    if (!first)
        return;
    if (!first->exempt())
    {
        // The first gentler try's loudness is known before the grade that decides whether it
        // is needed. The grade's worst window only worsens: once the damage graded so far is
        // over the maximum the stop is sure to search. The bar then leaves the tries their part,
        // and where tries may be made ahead, the try (and its children, as room allows) is made
        // from then on, beside the rest of the grading, each still made ahead: it hands its
        // worker back to the grading's units between its steps until the search waits for it.
        // A grade that stays within makes none, so a stop that never comes costs nothing.
        DamageStop over;
        over.open(damageMax, first->startLufs(), first->ceilingLufs(), first->lufs(), damageMax + 1.0);
        if (!std::isnan(over.next()))
            first->watchDamage([this, over, begun = false](double soFar) mutable {
                if (begun || !(soFar > damageMax) || cancelled())
                    return;
                begun = true;
                told->searchSure(triesOf(over));
                if (!overlapping())
                    return;
                // The first gentler try is spawned first, so it is made before its children.
                fly(over, over.tries() - 1 + triesOf(over), false);
            });
    }
    const bool graded = first->gradeHeld();
    first->watchDamage({});
    if (!graded)
    {
        letAllGo();
        // Front ends finish a damage-stopped master only at `stopped`: unless cancelled, the
        // stop still ends, keeping the master it has.
        if (!cancelled())
            first->endStop(0, {});
        return;
    }
    if (first->exempt())
    {
        letAllGo();
        first->tellDamage();
        first->endStop(0, {});
        return;
    }

    quietEnd = first->startLufs();
    DamageStop stop;
    stop.open(damageMax, first->startLufs(), first->ceilingLufs(), first->lufs(), first->damage());
    if (std::isnan(stop.next()))
    {
        letAllGo();
        for (Said& line : saidLines(stop, damageMax))
            first->noteSaid(std::move(line));
        first->tellDamage();
        first->endStop(0, {});
        return;
    }

    first->tellDamage();
    if (ahead.searches)
        ahead.searches();
    // The gentler masters share the bar left after the first in equal parts, one for each try
    // the search can make: each is about as much work as the next.
    const int tries = stop.tries() - 1 + triesOf(stop);
    std::vector<std::unique_ptr<DamageTake>> jobs;
    jobs.push_back(std::move(first));
    // The kept try whose audio went to the observer. A try within the maximum stays kept until a
    // louder try within takes its place (and the one before is let go), so its audio can be
    // written ahead: the stop then holds no kept master's audio while it makes its next tries.
    int handed = 0;
    while (!std::isnan(stop.next()))
    {
        if (cancelled())
        {
            letAllGo();
            return;
        }
        const double ceiling = stop.next();
        std::unique_ptr<DamageTake> job;
        bool made = false;
        if (overlapping())
        {
            Flying now = claim(Possible{ceiling, stop.tries()}, tries);
            now.relay->live();
            fly(stop, tries, true);
            if (!now.made->await(ahead.makeTake, flag))
            {
                now.made->letGo();
                leaving.push_back(std::move(now.made));
                letAllGo();
                return;
            }
            job = now.made->take();
            made = job != nullptr;
        }
        else
        {
            const auto relay = std::make_shared<Relay>(observer, stop.tries(), told, tries);
            try
            {
                job = makeTake(ceiling, relay);
                made = job && job->make() && job->gradeHeld();
            }
            catch (const std::exception&)
            {
                // A gentler master that throws is one that could not be made, like any other failure.
                made = false;
            }
        }
        if (made)
        {
            stop.take(job->lufs(), job->damage());
            jobs.push_back(std::move(job));
        }
        else
        {
            if (cancelled())
            {
                letAllGo();
                return;
            }
            // A try that could not be made counts as over the maximum; its failure stays held.
            stop.take(std::nan(""), std::nan(""));
            jobs.emplace_back();
        }
        prune(jobs, stop);
        const int keptNow = stop.kept();
        if (keptNow >= 1 && keptNow != handed && stop.at(keptNow).within != 0
            && jobs[static_cast<std::size_t>(keptNow)])
        {
            jobs[static_cast<std::size_t>(keptNow)]->handKeptAudio();
            handed = keptNow;
        }
    }
    // The children of the last try are not needed: the search has ended.
    letAllGo();
    if (cancelled())
        return;

    const int kept = stop.kept();
    std::vector<Said> closing = saidLines(stop, damageMax);
    if (kept >= 0 && static_cast<std::size_t>(kept) < jobs.size() && jobs[static_cast<std::size_t>(kept)])
    {
        jobs[static_cast<std::size_t>(kept)]->endStopSaid(kept, std::move(closing));
        return;
    }
    // The search keeps only made tries, so this is not reached; should it be, the stop still
    // ends with its lines and no master.
    StopResult result;
    for (Said& line : closing)
        result.log.push_back(LogLine{0.0, line.text(), std::move(line)});
    observer->stopped(std::move(result));
}

} // namespace orvello::vantrel
