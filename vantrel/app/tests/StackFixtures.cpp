/*
 * Makes generated loudness reports and master results, and puts a desk, track model, runner and
 * download service together around them. A master's state decides how much it carries: facts from
 * state 2 on, and a measured report at state 3 only. The desk is told once the master is filled
 * in.
 */
#include "vantrel/app/tests/StackFixtures.h"

#include <cmath>

namespace orvello::vantrel::stack_test
{

namespace
{
ServiceCatalog const& services()
{
    static ServiceCatalog const catalogue = ServiceCatalog::standard();
    return catalogue;
}
} // namespace

// A report of 10 s gets 1000 columns and 100 values in each curve. The first column has a swell of
// 0.5, so level 0.6 with bend 1 gives a peak of 0.3; a bend below 1 lifts the quiet parts.
LoudnessReport reportOf(double seconds, float level, float bend)
{
    LoudnessReport r;
    r.sampleRate = 48000;
    r.channels = 2;
    r.seconds = seconds;
    r.waveColumnSeconds = 0.01;
    r.columns.resize(static_cast<size_t>(seconds * 100));
    for (size_t i = 0; i < r.columns.size(); ++i)
    {
        float const t = static_cast<float>(i) / 100.0f;
        // Stays between 0 and 1, so pow below gets no negative base.
        float const swell = 0.5f + 0.5f * std::sin(t * 1.3f);
        float const peak = level * std::pow(swell, bend);
        r.columns[i].peak = peak;
        r.columns[i].envelope = 0.8f * peak;
        r.columns[i].rms = 0.5f * peak;
        r.columns[i].low = r.columns[i].middle = r.columns[i].high = 0.3f;
    }
    r.shortTerm.assign(static_cast<size_t>(seconds * 10), -16.0f);
    r.momentary.assign(static_cast<size_t>(seconds * 10), -15.0f);
    r.integrated = -16.2;
    r.truePeak = -0.4;
    r.lra = 5.1;
    return r;
}

DeskParts::DeskParts() : track(services()), runner(std::make_unique<MasterRunner>(desk))
{
    // Made last and declared last, so it dies before the desk, track and runner it was given.
    downloads = std::make_unique<Downloads>(desk, track, *runner, nullptr, dialog,
                                            [this]() -> juce::Component& { return host; });
}

DeskParts::~DeskParts() = default;

void DeskParts::loadTrack(double seconds)
{
    Measured m;
    m.file = "/nowhere/Song.wav";
    m.report = reportOf(seconds, 0.6f);
    track.setTrack(std::move(m));
}

MasterResult doneFacts()
{
    MasterResult facts;
    facts.targetLufs = -14.0;
    facts.ceilingDbtp = -1.0;
    facts.integratedLufs = -14.1;
    facts.truePeakDbtp = -1.04;
    facts.lraLu = 6.2;
    GainTrace limiter;
    limiter.device = "limiter";
    limiter.secondsPerPoint = 0.1;
    // One hundred points of 0.1 s cover 10 s, the length of the report that master gives a done
    // one; the reduction swings between 0 and -3 dB.
    for (int i = 0; i < 100; ++i)
        limiter.reductionDb.push_back(-3.0f * (0.5f + 0.5f * std::sin(static_cast<float>(i) * 0.2f)));
    facts.gainTraces.push_back(limiter);
    facts.deviceTakes.push_back({"limiter", -2.5});
    return facts;
}

int DeskParts::master(std::string const& key, int state)
{
    int const n = desk.add(key, key, 0).number;
    auto& m = at(n);
    m.state = state;
    if (state >= 2)
    {
        m.facts = doneFacts();
    }
    if (state == 3)
    {
        m.measured = Measured{};
        m.measured->report = reportOf(10.0, 0.9f, 0.5f);
    }
    desk.reshaped();
    return n;
}

juce::Image DeskParts::paintOf(juce::Component& c)
{
    // At least one pixel each way, so a component without a size still gives a valid image.
    juce::Image image(juce::Image::ARGB, std::max(c.getWidth(), 1), std::max(c.getHeight(), 1), true);
    juce::Graphics g(image);
    c.paintEntireComponent(g, false);
    return image;
}

} // namespace orvello::vantrel::stack_test
