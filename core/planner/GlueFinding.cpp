/*
 * Works out what the glue compressor will do for a source, from its loudness, its tempo, the
 * engine rules and the machine and hand layers. glueKnob settles the amount, glueLaw derives the
 * settings from it, applyTicked swaps in the fixed set when the glue is only switched on, and hand
 * values are laid on top last. That order matters, since each stage overwrites fields the previous
 * one filled. glueMachine runs the same chain without the hand settings on top.
 */
#include "core/planner/GlueFinding.h"

#include "core/session/records/Analyzer.h"
#include "core/planner/GlueCurve.h"
#include "core/planner/Readings.h"

namespace korvane::session::detail {

namespace {

using toml::embedded::View;

// The fixed set replaces ratio, knee, attack and release but leaves the threshold and detector
// level from the law. The release no longer depends on a tempo, so the tempo fields are cleared
// with it.
void applyTicked(const Rules& rules, GlueFinding& f)
{
    const View ticked = rules.engine.find("glue").find("ticked");
    f.ratio = numberAt(ticked.find("ratio"));
    f.kneeDb = numberAt(ticked.find("kneeDb"));
    f.attackMs = numberAt(ticked.find("attackMs"));
    f.releaseMs = numberAt(ticked.find("releaseMs"));
    f.askedReleaseMs = f.releaseMs;
    f.releaseHeld = false;
    f.tempoHeard = false;
    f.bpm.reset();
    f.heardBpm.reset();
}

// An untouched share never blocks the glue. A touched one must exceed 0.0005, so 0 switches it off
// while 0.001 lets it through.
bool shareAllows(const Touched<double>& share)
{
    return !share.touched || share.value > 0.0005;
}

} // namespace

InputLevels inputLevels(const PlanInputs& inputs)
{
    InputLevels l;
    if (inputs.results.empty())
        return l;
    const MeasurementResult& loudness = inputs.results[slotOf(Analyzer::loudness)];
    const std::optional<double> integrated = readingOf(loudness, "integratedLufs");
    if (!integrated)
        return l;
    // With a reference of -14 LUFS and a source at -20 the gain is +6 dB, and a true peak of -3 dB
    // becomes +3. All levels below are shifted by this gain, so none is filled without it.
    l.gainDb = numberAt(inputs.rules.engine.find("input").find("referenceLufs")) - *integrated;
    if (const std::optional<double> tp = readingOf(loudness, "truePeakDb"))
        l.truePeakDb = *tp + *l.gainDb;
    if (inputs.results.size() > slotOf(Analyzer::loudnessMeasurement))
        if (const std::optional<double> p95 = readingOf(inputs.results[slotOf(Analyzer::loudnessMeasurement)], "shortTermP95"))
            l.shortTermP95Db = *p95 + *l.gainDb;
    return l;
}

LengthTest shortSource(const PlanInputs& inputs)
{
    const double seconds = numberAt(inputs.rules.engine.find("input").find("shortSeconds"));
    // Multiplying the rate instead of dividing by it keeps a zero rate harmless to the arithmetic.
    // At 48000 Hz and 10 s the bound is 480000 frames, and a source of exactly that length is not
    // short.
    return {static_cast<double>(inputs.rate) * seconds > static_cast<double>(inputs.frames), seconds};
}

LengthTest soundsLongEnough(const PlanInputs& inputs)
{
    const double seconds = numberAt(inputs.rules.engine.find("monoBass").find("loss").find("soundingAtLeastS"));
    return {static_cast<double>(inputs.frames) >= static_cast<double>(inputs.rate) * seconds, seconds};
}

bool glueTicked(const Layers<GlueFields>& layers)
{
    // A touched switch decides alone, so switching off by hand wins over a touched share. The
    // share counts only while the switch is untouched.
    const bool switched = layers.hand.on.touched ? layers.hand.on.value : layers.hand.share.touched;
    return switched && !layers.hand.upToDb.touched && !(layers.machine.upToDb > 0.0);
}

double glueKnob(const Rules& rules, const Layers<GlueFields>& layers)
{
    if (glueTicked(layers))
        return numberAt(rules.engine.find("glue").find("whenTicked"));
    return effective(layers.machine.upToDb, layers.hand.upToDb);
}

GlueFinding glueLaw(const PlanInputs& inputs, double knobDb, bool active)
{
    const Rules& rules = inputs.rules;
    GlueFinding f;
    f.upToDb = knobDb;
    const InputLevels levels = inputLevels(inputs);
    const GlueCurve curve = glueFor(rules, knobDb);
    f.ratio = curve.ratio;
    f.kneeDb = curve.kneeDb;
    f.attackMs = curve.attackMs;
    // Without a short-term level there is nothing to place the threshold against, so detector and
    // threshold stay empty while the other settings are still filled.
    if (levels.shortTermP95Db) {
        f.detectorDb = *levels.shortTermP95Db + numberAt(rules.engine.find("glue").find("detectorOverP95Db"));
        f.thresholdDb = *f.detectorDb + curve.threshOffsetDb;
    }

    double bpm = 0.0;
    bool heard = false;
    if (inputs.results.size() <= slotOf(Analyzer::tempo)) {
        if (active)
            return f;
        bpm = glueBpmWhenUnsure(rules);
    } else {
        const MeasurementResult& tempo = inputs.results[slotOf(Analyzer::tempo)];
        const TempoChoice choice = tempoChoice(rules, tempo);
        if (choice.has && choice.heard) {
            bpm = choice.bpm;
            heard = true;
        } else if (choice.has) {
            bpm = choice.bpm;
            // An unsure tempo is kept for display only; the release uses the fallback.
            f.heardBpm = tempoHeard(tempo);
        } else {
            if (active)
                return f;
            bpm = glueBpmWhenUnsure(rules);
        }
    }
    f.bpm = bpm;
    f.askedReleaseMs = 60000.0 / bpm / curve.divisor;
    f.releaseMs = clampToLimits(rules, "release", *f.askedReleaseMs);
    // The exact comparison works because clampToLimits returns a value inside the limits
    // unchanged. If 1000 ms is asked and the maximum is 600, the release is held.
    f.releaseHeld = *f.releaseMs != *f.askedReleaseMs;
    f.tempoHeard = heard;
    return f;
}

GlueFinding glueFinding(const PlanInputs& inputs, const Devices& devices)
{
    const Layers<GlueFields>& glue = devices.glue;
    const double knob = glueKnob(inputs.rules, glue);
    const double mix = effective(glue.machine.mix, glue.hand.mix);
    // All four conditions are needed: the device is present, the amount is positive, the glue is
    // effectively on and the share lets it through.
    const bool active = inputs.hasDevice(Device::glue) && knob > 0.0 && effectiveOn(glue) && shareAllows(glue.hand.share);

    GlueFinding f;
    // Returns before any settings or hand values are filled, so an unavailable finding carries
    // just its state, knob and mix.
    if (active && !inputLevels(inputs).shortTermP95Db) {
        f.state = code(GlueState::unavailable);
        f.upToDb = knob;
        f.mix = mix;
        return f;
    }
    f = glueLaw(inputs, knob, active);
    if (glueTicked(glue))
        applyTicked(inputs.rules, f);
    f.state = code(active ? GlueState::on : GlueState::off);
    f.mix = mix;

    // Hand values come after the law and the ticked set, otherwise those would overwrite them.
    const GlueFields<Touched>& hand = glue.hand;
    if (hand.ratio.touched)
        f.ratio = hand.ratio.value;
    if (hand.kneeDb.touched)
        f.kneeDb = hand.kneeDb.value;
    if (hand.attackMs.touched)
        f.attackMs = hand.attackMs.value;
    if (hand.thresholdDb.touched)
        f.thresholdDb = hand.thresholdDb.value;
    if (hand.releaseMs.touched) {
        // A release set by hand is taken without the engine limits, so asked and actual are equal
        // and nothing is held. The tempo fields are cleared because no tempo led to it.
        f.askedReleaseMs = hand.releaseMs.value;
        f.releaseMs = hand.releaseMs.value;
        f.releaseHeld = false;
        f.tempoHeard = false;
        f.bpm.reset();
        f.heardBpm.reset();
    }
    return f;
}

GlueFinding glueMachine(const PlanInputs& inputs, const Devices& devices)
{
    // Passing false for active makes an unfinished tempo fall back at once, so a release is
    // filled. The knob still includes an amount set by hand.
    GlueFinding f = glueLaw(inputs, glueKnob(inputs.rules, devices.glue), false);
    if (glueTicked(devices.glue))
        applyTicked(inputs.rules, f);
    return f;
}

} // namespace korvane::session::detail
