#pragma once

#include "core/exchange/WorkedExport.h"
#include "core/planner/DevicePlacement.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace korvane::session::detail::fixtures {

/** A finished master row and the chain record it was rendered with. */
struct WorkedMaster
{
    Kept row;
    command::MasterReady chain;
};

/** A finished master of `target`, delivered at 44.1 kHz and 16 bits with dither under a -1 dBTP
    ceiling, whose project copy holds the defaults for a stereo source. A chain master runs
    the default chain with an input gain of 4.25 dB. */
inline WorkedMaster workedMaster(DeliveryMode mode, std::string_view target = "spotify")
{
    WorkedMaster m;
    m.row.master = 3;
    Project& p = m.row.recipe.project;
    const auto index = rules().find(target);
    EXPECT_TRUE(index.has_value()) << target;
    p.target = index.value_or(0);
    placeDefaults(rules(), p.target, 2, p.devices);
    m.row.recipe.deliveryRate = 44100;
    m.row.recipe.deliveryBits = 16;
    MasterReport& r = m.row.report.emplace();
    r.deliveryMode = mode;
    r.ceilingDbTp = -1.0;
    r.dither = true;
    if (mode == DeliveryMode::mastered) {
        r.gainDb = 4.25;
        m.chain.params.inputGainDb = 4.25;
    } else {
        r.deliveryGainDb = -0.5;
    }
    return m;
}

/** The worked text of `m` for a source of `channels` channels; both passes give the same length. */
inline std::string workedText(const WorkedMaster& m, unsigned channels = 2)
{
    TextSink counter;
    writeWorked(counter, m.row, m.chain, channels, rules());
    std::string text(counter.position, '\xff');
    TextSink writer{text.data(), 0};
    writeWorked(writer, m.row, m.chain, channels, rules());
    EXPECT_EQ(writer.position, counter.position);
    return text;
}

} // namespace korvane::session::detail::fixtures
