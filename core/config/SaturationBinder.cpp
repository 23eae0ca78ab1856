/*
 * Binds the saturation table into Engine::Saturation. The drive and mix domains are read before
 * the keys they govern, because the bounds they return limit those keys. Only the cut sub-table is
 * closed with rejectUnread here; the saturation table itself is not.
 */
#include "core/config/EngineBinder.h"
#include "core/config/ShapeReaders.h"

namespace korvane::session::config::detail {

void bindSaturation(EngineBinding& binding, TableReader& saturation)
{
    Engine::Saturation& s = binding.engine.saturation;
    readWord(saturation, "shape", {"tanh", "atan", "cubic", "asym", "tube", "transistor", "transformer", "tape"},
             &s.shape);
    saturation.readNumber("driveStep", &s.driveStep, Bounds{0.0, 12.0});
    // A driveDomain of [0, 6] makes 6 the upper limit for the drive keys below, so a driveDb of 8
    // is out of range; if the domain is refused, the limits stay 0 to 12.
    const Bounds drive = readPair(saturation, "driveDomain", &s.driveDomain, Bounds{0.0, 12.0});
    readComfort(saturation, "driveComfort", &s.driveComfort, drive);
    readPair(saturation, "driveRange", &s.driveRange, drive);
    saturation.readNumber("driveDb", &s.driveDb, drive);
    saturation.readNumber("whenTicked", &s.whenTicked, drive);
    double steerDriveMaxDb = 0;
    saturation.readNumber("steerDriveMaxDb", &steerDriveMaxDb, drive);
    saturation.readNumber("bias", &s.bias, Bounds{-0.95, 0.95});
    saturation.readNumber("mixStep", &s.mixStep, Bounds{0.001, 1.0});
    const Bounds mix = readPair(saturation, "mixDomain", &s.mixDomain, Bounds{0.0, 1.0});
    readPair(saturation, "mixRange", &s.mixRange, mix);
    // Unlike the glue's mix, this one is bounded by the mix domain, not the mix range.
    saturation.readNumber("mix", &s.mix, mix);
    saturation.readNumber("autoComp", &s.autoComp, Bounds{0.0, 1.0});
    saturation.readNumber("dcBlockHz", &s.dcBlockHz, Bounds{0.0, 200.0});
    if (std::optional<TableReader> cut = openTable(saturation, "cut")) {
        // The extra test turns away a share of exactly 0, which the bounds let through.
        if (cut->readNumber("loudShare", &s.cut.loudShare, Bounds{0.0, 1.0}) && !(s.cut.loudShare > 0))
            recordOutOfRange(binding.faults, *cut, "loudShare");
        cut->rejectUnread();
    }
}

} // namespace korvane::session::config::detail
