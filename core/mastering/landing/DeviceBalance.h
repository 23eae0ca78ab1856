#pragma once

#include <cstdint>

namespace korvane::mastering {

/** What the solver remembers of the device rebalancing over one landing: how often the
    devices were moved, how each stands against its asked share, and the saturation's last
    move for the next one. A landing starts from a default record. */
struct DeviceBalance {
    /** Rebalances a landing may make. */
    static constexpr std::uint8_t kMostRebalances = 4;
    /** Passes that must be left for a rebalance. */
    static constexpr std::uint32_t kPassesLeftToRebalance = 4;

    /** Per device settled state: 0 open, 1 within tolerance, 2 cannot move. */
    enum Settled : std::uint8_t { open = 0, withinTolerance = 1, cannotMove = 2 };

    /** Rebalances made so far, 0..4. */
    std::uint8_t rebalances = 0;
    std::uint8_t glueSettled = open;
    std::uint8_t saturationSettled = open;
    std::uint8_t peakSettled = open;
    /** A refused rebalance left the landing far from its target: the decision step keeps trying. */
    bool stillMoving = false;
    /** The peak clipper's cut or reference moved: its reference peak wants measuring again. */
    bool remeasureReference = false;
    /** The saturation's last move: the amount before it and the amount it was predicted to
        give, used to correct the next move by what the move really did. */
    bool secantValid = false;
    double secantBeforeDb = 0;
    double secantAfterDb = 0;
};

} // namespace korvane::mastering
