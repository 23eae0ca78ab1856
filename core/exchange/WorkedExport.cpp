/*
 * Writes a finished master as TOML in which each value line carries a word telling who set it.
 * Values start from the project copy in the kept row; for a master that went through the chain,
 * switches and some numbers are replaced by what the chain's configuration and parameters say it
 * ran. Device tables are fed from three sources together: the project's layers, freshly placed
 * defaults, and the overrides gathered per device. For other masters the device switches come from
 * the delivery alone, and the waterfall and render state are left out. All output goes through one
 * sink in a fixed order.
 */
#include "core/exchange/WorkedExport.h"

#include "core/exchange/ProjectFields.h"
#include "core/exchange/TomlText.h"
#include "core/planner/DevicePlacement.h"

#include <array>
#include <charconv>
#include <cmath>
#include <tuple>
#include <utility>

namespace korvane::session::detail {

namespace {

// The position is the stop code, so the order must not change: 0 is "reached" and 13 is "cutStep".
// Codes from 14 up have no keyword and are exported as digits.
constexpr std::array<std::string_view, 14> kStopKeywords = {
    "reached", "mixAtOne", "mixAtZero", "cutAtEnd", "cutAtZero", "comfortRed", "notSounding",
    "passes", "rest", "noWish", "driveAtCeiling", "mixStep", "totalMoved", "cutStep",
};

/** One value line's value and word. */
template <class T>
struct Line
{
    T value{};
    std::string_view word;
};

/** The lines of a device that show what the chain ran instead of the project's value. */
struct Overrides
{
    // Room for the fullest user, glueOverrides, with five compressor values and the mix. add does
    // not check for room, so a seventh item needs a larger array.
    std::array<std::pair<std::string_view, Line<double>>, 6> items{};
    std::size_t count = 0;

    void add(std::string_view key, Line<double> line) { items[count++] = {key, line}; }

    // The pointer leads into this object's own array and is valid only while the object lives.
    // Null means the chain has nothing to say and the project's value stands.
    const Line<double>* find(std::string_view key) const
    {
        for (std::size_t i = 0; i < count; ++i)
            if (items[i].first == key)
                return &items[i].second;
        return nullptr;
    }
};

/** What the device tables read of the master beside its project copy. */
struct Master
{
    // Both are borrowed: the kept row's report and the MasterReady must outlive this object.
    const MasterReport& report;
    const command::MasterReady& chain;
    /** The master went through the chain: its `chain` line is true. */
    bool chained = false;

    // Decides the word where the chain departs from the project: the hand word for kind 1, the
    // machine word for other kinds.
    bool byCommand() const { return chain.kind == 1; }
    // A stage counts as run only when it is both configured and not bypassed; either one alone can
    // silence it.
    bool eqRan() const { return chain.config.eq && !chain.params.bypassEq; }
    // The band's own switch counts only while the whole equaliser ran. writeDevices asks for band
    // 1 for hpf, 2 for tilt and 3 for low.
    bool eqBandRan(std::size_t band) const { return eqRan() && chain.params.eqBands[band].on; }
    bool compressorRan() const { return chain.config.compressor && !chain.params.bypassCompressor; }
};

void putLine(TextSink& sink, std::string_view key, const Line<bool>& line)
{
    workedSwitch(sink, key, line.value, line.word);
}
// Goes through workedValue rather than workedNumber, so that a NaN is shown as "nan" and not as
// zero.
void putLine(TextSink& sink, std::string_view key, const Line<double>& line)
{
    workedValue(sink, key, line.value, line.word);
}
void putLine(TextSink& sink, std::string_view key, const Line<std::int32_t>& line)
{
    workedInt(sink, key, line.value, line.word);
}
void putLine(TextSink& sink, std::string_view key, const Line<SaturationType>& line)
{
    workedString(sink, key, saturationKeyword(line.value), line.word);
}
void putLine(TextSink& sink, std::string_view key, const Line<NeedlesMode>& line)
{
    workedString(sink, key, needlesKeyword(line.value), line.word);
}

/** A field's effective value, worded by who set it: the hand, the machine away from the
    default, or the default. */
template <class T>
Line<T> fieldLine(const T& machine, const T& fallback, const Touched<T>& hand)
{
    // A touch wins before any comparison: with machine, default and hand all at 2, the line still
    // carries the hand word.
    if (hand.touched)
        return {hand.value, kHandWord};
    return {machine, valueDiffers(machine, fallback) ? kMachineWord : kDefaultWord};
}

/** A device's `on` line: what the chain ran (`ran`) for a chain master, else `plain`. */
template <template <template <class> class> class F>
Line<bool> onLine(const Master& m, const Layers<F>& layers, const F<Value>& defaults, bool ran, bool plain)
{
    // Without a chain neither the layers nor ran are consulted; the caller's plain value is the
    // whole answer.
    if (!m.chained)
        return {plain, kTargetWord};
    // The chain's state outranks the project's. If the project has the device on but the chain
    // left it out, the line says false, and the layers cannot explain that, so the word comes from
    // the kind of master.
    if (ran != effectiveOn(layers))
        return {ran, m.byCommand() ? kHandWord : kMachineWord};
    // From here the chain and the project agree, so the layers can name who decided.
    if (provenanceOf(layers) != DeviceProvenance::machine)
        return {ran, kHandWord};
    return {ran, valueDiffers(layers.machine.on, defaults.on) ? kMachineWord : kDefaultWord};
}

/** Puts a device's table: its `on` line (first for the limiter, which has no switch of its own,
    else in its field's place) and every other field, overridden where the chain ran otherwise. */
template <template <template <class> class> class F>
void writeDevice(TextSink& sink, Device device, const Layers<F>& layers, const F<Value>& defaults,
                 const Line<bool>& on, const Overrides& overrides)
{
    tableHeader(sink, kDeviceKeys[static_cast<std::size_t>(device)]);
    if (device == Device::limiter)
        putLine(sink, "on", on);
    const auto machine = fieldsOf(layers.machine);
    const auto fallback = fieldsOf(defaults);
    const auto hand = fieldsOf(layers.hand);
    const auto field = [&](std::string_view key, const auto& m, const auto& d, const auto& h) {
        using T = std::remove_cvref_t<decltype(m)>;
        // A bool field is taken to be the device's switch: its own layers are passed over in
        // favour of the line onLine worked out. A second bool in a device would therefore repeat
        // that line under another key.
        if constexpr (std::is_same_v<T, bool>) {
            putLine(sink, key, on);
        } else if constexpr (std::is_same_v<T, double>) {
            // Only numbers can be overridden. Integers and keywords always show the project's
            // effective value.
            const Line<double>* ran = overrides.find(key);
            putLine(sink, key, ran != nullptr ? *ran : fieldLine(m, d, h));
        } else {
            putLine(sink, key, fieldLine(m, d, h));
        }
    };
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (field(memberKey(device, I), std::get<I>(machine), std::get<I>(fallback), std::get<I>(hand)), ...);
    }(std::make_index_sequence<std::tuple_size_v<decltype(machine)>>{});
}

/** The glue fields that show the compressor parameters the chain ran, and the mix the landing
    settled. */
Overrides glueOverrides(const Master& m, const Layers<GlueFields>& glue, const GlueFields<Value>& defaults)
{
    Overrides o;
    if (!m.chained)
        return o;
    if (m.compressorRan()) {
        const mastering::CompressorParams& c = m.chain.params.compressor;
        // The value is always the one the chain ran, even when the hand was touched; the touch
        // affects only the word. Otherwise the run value is compared with the default, not with
        // the project's machine layer: default ratio 2, run ratio 4, no touch and a kind other
        // than 1 give 4 with the machine word.
        const auto ran = [&](std::string_view key, double value, const Touched<double>& hand, double fallback) {
            const std::string_view word = hand.touched || m.byCommand() ? kHandWord
                                          : valueDiffers(fallback, value) ? kMachineWord
                                                                          : kDefaultWord;
            o.add(key, {value, word});
        };
        // These keys must equal the ones memberKey gives for glue. A key that matches none is
        // never found, and the table would silently show the project's value.
        ran("thresholdDb", c.thresholdDb, glue.hand.thresholdDb, defaults.thresholdDb);
        ran("ratio", c.ratio, glue.hand.ratio, defaults.ratio);
        ran("kneeDb", c.kneeDb, glue.hand.kneeDb, defaults.kneeDb);
        ran("attackMs", c.attackMs, glue.hand.attackMs, defaults.attackMs);
        ran("releaseMs", c.releaseMs, glue.hand.releaseMs, defaults.releaseMs);
    }
    // Stands outside the compressor test, so a chain master with a waterfall shows its mix even
    // when the compressor did not run.
    if (m.report.waterfall)
        o.add("mix", {m.chain.params.compressorMix, kMachineWord});
    return o;
}

// Replaces drive and mix only for a chain master that has a waterfall. Drive needs a value in the
// saturation stage as well; without it the project's drive is shown beside the chain's mix.
Overrides saturationOverrides(const Master& m)
{
    Overrides o;
    if (!m.chained || !m.report.waterfall)
        return o;
    if (const std::optional<double>& drive = m.report.waterfall->saturation.drive)
        o.add("drive", {*drive, kMachineWord});
    o.add("mix", {static_cast<double>(m.chain.params.clipper.mix), kMachineWord});
    return o;
}

Overrides limiterOverrides(const Master& m)
{
    Overrides o;
    // An infinite or NaN cut is no usable figure, so the project's needlesDb stays in the table.
    if (m.chained && m.report.waterfall && std::isfinite(m.chain.params.peakClipCutDb))
        o.add("needlesDb", {m.chain.params.peakClipCutDb, kMachineWord});
    return o;
}

// The calls follow the order of the tables in the project text, so the two exports can be read
// side by side. Each call pairs a device with the chain stage or band that carries it.
void writeDevices(TextSink& sink, const Master& m, const Devices& d, const Devices& defaults)
{
    const mastering::MasteringChainConfig& config = m.chain.config;
    const mastering::MasteringChainParams& params = m.chain.params;
    const Overrides none;
    // Used only when there was no chain. Dither is then the one device whose switch can be true;
    // the others are given a plain false.
    const bool peaksOnlyDither = m.report.deliveryMode == DeliveryMode::peaksOnly && m.report.dither;
    writeDevice(sink, Device::hpf, d.hpf, defaults.hpf.machine,
                onLine(m, d.hpf, defaults.hpf.machine, m.eqBandRan(1), false), none);
    writeDevice(sink, Device::monoBass, d.monoBass, defaults.monoBass.machine,
                onLine(m, d.monoBass, defaults.monoBass.machine, config.monoBass && !params.bypassMonoBass, false),
                none);
    writeDevice(sink, Device::glue, d.glue, defaults.glue.machine,
                onLine(m, d.glue, defaults.glue.machine, m.compressorRan(), false),
                glueOverrides(m, d.glue, defaults.glue.machine));
    writeDevice(sink, Device::saturation, d.saturation, defaults.saturation.machine,
                onLine(m, d.saturation, defaults.saturation.machine, config.clipper && !params.bypassClipper, false),
                saturationOverrides(m));
    writeDevice(sink, Device::tilt, d.tilt, defaults.tilt.machine,
                onLine(m, d.tilt, defaults.tilt.machine, m.eqBandRan(2), false), none);
    // The limiter has no switch in its layers to compare with, so onLine cannot serve it. The word
    // follows from the kind of master alone.
    const Line<bool> limiterOn = m.chained
        ? Line<bool>{config.limiter && !params.bypassLimiter, m.byCommand() ? kHandWord : kDefaultWord}
        : Line<bool>{false, kTargetWord};
    writeDevice(sink, Device::limiter, d.limiter, defaults.limiter.machine, limiterOn, limiterOverrides(m));
    writeDevice(sink, Device::dither, d.dither, defaults.dither.machine,
                onLine(m, d.dither, defaults.dither.machine, config.dither && !params.bypassDither, peaksOnlyDither),
                none);
    writeDevice(sink, Device::low, d.low, defaults.low.machine,
                onLine(m, d.low, defaults.low.machine, m.eqBandRan(3), false), none);
    // Bands run inside the shared equaliser, so their own switch is joined with its state. If the
    // project has them on but the equaliser was bypassed, this gives false and onLine reports the
    // departure.
    writeDevice(sink, Device::bands, d.bands, defaults.bands.machine,
                onLine(m, d.bands, defaults.bands.machine, effectiveOn(d.bands) && m.eqRan(), false), none);
}

/** A stage's lines, each key the stage's name followed by its part. */
void writeStage(TextSink& sink, std::string_view name, const WaterfallStage& stage)
{
    // Name and part are joined without a bounds check. The longest key used here,
    // saturationReached, takes 17 of the 32 places.
    char key[32];
    // Each call overwrites the same buffer, so a returned view must be put into the sink before
    // the next call, as every line below does.
    const auto keyOf = [&](std::string_view part) {
        std::size_t n = 0;
        for (char c : name)
            key[n++] = c;
        for (char c : part)
            key[n++] = c;
        return std::string_view(key, n);
    };
    // An absent figure drops its line, so a missing key means not known, never zero. The stop line
    // is always put.
    if (stage.asked)
        workedValue(sink, keyOf("Asked"), *stage.asked, kHandWord);
    if (stage.reached)
        workedValue(sink, keyOf("Reached"), *stage.reached, kMachineWord);
    if (stage.db)
        workedValue(sink, keyOf("Db"), *stage.db, kMachineWord);
    if (stage.setting)
        workedValue(sink, keyOf("Setting"), *stage.setting, kMachineWord);
    // Either way the value is a TOML string: code 3 reads "cutAtEnd" and code 14 reads "14", so a
    // reader need not expect two types.
    const std::string_view stop = waterfallStopKeyword(stage.stop);
    if (!stop.empty())
        workedString(sink, keyOf("Stop"), stop, kMachineWord);
    else
        workedDigits(sink, keyOf("Stop"), stage.stop, kMachineWord);
}

void writeWaterfall(TextSink& sink, const MasterWaterfall& w)
{
    tableHeader(sink, "waterfall");
    writeStage(sink, "cut", w.cut);
    writeStage(sink, "glue", w.glue);
    writeStage(sink, "saturation", w.saturation);
    writeStage(sink, "limiter", w.limiter);
    if (w.regrownDb)
        workedValue(sink, "regrownDb", *w.regrownDb, kMachineWord);
    if (w.totalDb)
        workedValue(sink, "totalDb", *w.totalDb, kMachineWord);
    // A plain count with no absent state, so it is put even when it is 0, unlike its neighbours.
    workedCount(sink, "extraPasses", w.extraPasses, kMachineWord);
    if (w.aloneLufs)
        workedValue(sink, "aloneLufs", *w.aloneLufs, kMachineWord);
    if (w.limiterAloneDb)
        workedValue(sink, "limiterAloneDb", *w.limiterAloneDb, kMachineWord);
}

std::string_view modeKeyword(DeliveryMode mode)
{
    switch (mode) {
    case DeliveryMode::mastered: return "mastered";
    case DeliveryMode::asIs: return "asIs";
    case DeliveryMode::peaksOnly: return "peaksOnly";
    }
    // Reached only by a value outside the named modes, so the function has a result for every
    // input.
    return "mastered";
}

} // namespace

std::string_view waterfallStopKeyword(std::uint8_t stop)
{
    return stop < kStopKeywords.size() ? kStopKeywords[stop] : std::string_view{};
}

void workedValue(TextSink& sink, std::string_view key, double value, std::string_view word)
{
    // Must be tested before the number is formatted, because tomlNumber turns a NaN into the
    // string "0", which would read as a real zero.
    if (std::isnan(value))
        workedString(sink, key, "nan", word);
    else
        workedNumber(sink, key, value, word);
}

void workedDigits(TextSink& sink, std::string_view key, std::uint64_t value, std::string_view word)
{
    // Twenty places hold the largest 64-bit value, 18446744073709551615, so the conversion cannot
    // run out of room. Quoting keeps the full range, as TOML integers are signed and need only
    // reach 9223372036854775807.
    char digits[20];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    workedString(sink, key, std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)), word);
}

void writeWorked(TextSink& sink, const Kept& row, const command::MasterReady& chain, unsigned channels,
                 const Rules& rules)
{
    // The row must hold a report; there is no test for an empty one. The references taken here
    // last only as long as the row.
    const MasterReport& report = *row.report;
    const Project& project = row.recipe.project;
    const Master m{report, chain, report.deliveryMode == DeliveryMode::mastered};

    // These lines must come before the first table header, or TOML would count them as part of
    // that table.
    workedCount(sink, "masterId", row.master, kTargetWord);
    workedString(sink, "mode", modeKeyword(report.deliveryMode), kTargetWord);
    workedSwitch(sink, "chain", m.chained, kTargetWord);
    // A chain master with no recorded gain shows 0; any other master shows its delivery gain.
    workedValue(sink, "gainDb", m.chained ? report.gainDb.value_or(0.0) : report.deliveryGainDb, kTargetWord);

    const TargetRules target = rules.row(project.target);
    const TargetFields<Touched>& edits = project.targetEdits;
    tableHeader(sink, "target");
    workedString(sink, "name", target.name, kTargetWord);
    // The same test picks both the value and the word, so they cannot disagree. An untouched
    // figure comes from the rules row and carries the target word.
    workedValue(sink, "lufs", edits.lufs.touched ? edits.lufs.value : target.lufs.toDouble(),
                edits.lufs.touched ? kHandWord : kTargetWord);
    workedValue(sink, "ceilingDbTp", edits.tp.touched ? edits.tp.value : target.tp.toDouble(),
                edits.tp.touched ? kHandWord : kTargetWord);
    workedString(sink, "loudnessMode",
                 LoudnessModes::keyword(edits.loudnessMode.touched ? edits.loudnessMode.value : target.loudnessMode),
                 edits.loudnessMode.touched ? kHandWord : kTargetWord);

    tableHeader(sink, "delivery");
    workedCount(sink, "sampleRate", row.recipe.deliveryRate, kTargetWord);
    workedCount(sink, "bitDepth", row.recipe.deliveryBits, kTargetWord);
    workedSwitch(sink, "dither", report.dither, kTargetWord);
    workedString(sink, "fileFormat", report.deliveryMode == DeliveryMode::asIs ? "original" : "wav", kTargetWord);
    workedValue(sink, "ceilingDbTp", report.ceilingDbTp, kTargetWord);

    tableHeader(sink, "render");
    if (m.chained) {
        workedValue(sink, "inputGainDb", chain.params.inputGainDb, kMachineWord);
        workedValue(sink, "preLimiterGainDb", chain.params.preLimiterGainDb, kMachineWord);
    } else {
        // Without a chain the delivery gain is the only gain, so it appears here as well as in
        // gainDb above, and the limiter stage gets 0.
        workedValue(sink, "inputGainDb", report.deliveryGainDb, kTargetWord);
        workedValue(sink, "preLimiterGainDb", 0.0, kTargetWord);
    }

    // Must be placed before the devices are written: each default or machine word rests on a
    // comparison with these values.
    Devices defaults{};
    placeDefaults(rules, project.target, channels, defaults);
    writeDevices(sink, m, project.devices, defaults);

    // A waterfall held by a report of another mode is passed over, in keeping with the overrides,
    // which also require the chain.
    if (m.chained && report.waterfall)
        writeWaterfall(sink, *report.waterfall);
    if (m.chained)
        writeRenderState(sink, chain);
}

} // namespace korvane::session::detail
