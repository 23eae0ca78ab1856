#pragma once

#include "core/planner/PlanView.h"
#include "core/session/records/master/MasterReport.h"
#include "core/session/records/master/MasterWaterfall.h"
#include "measure/Said.h"
#include "targets/Reading.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvello::vantrel {


/** What acted on a master where the plan's row says otherwise: the ceiling the limiter aimed at
    (a target's own ceiling, an own --tp, a reference's) and the saturation drive a rule-4 walk
    used, counted from the planned drive (said as over or under it). Each is empty when the
    plan's value stands. */
struct DevicesInForce {
    std::optional<double> ceilingDbTp;
    std::optional<double> driveDb;
};

/** One line per device of the chain (HPF, EQ, Mono bass, Glue, Saturation, Limiter, Dither),
    saying whether it took part and with what setting, and how many of the seven were on; in the
    mastering-text language through ShellWords' lookup (keys "deviceHpf" ... "devicesLine"),
    English without one. */
struct DeviceSummary {
    int onCount = 0;
    int deviceCount = 7;
    /** "Name: words", or "Name: off", in the fixed device order. */
    std::vector<std::string> lines;
    /** The same lines as texts to say in any language. */
    std::vector<Said> said;

    /** The summary of a master rendered through the chain: the plan's switches and settings,
        with the waterfall's glue mix, saturation drive and mix and peak cut where it has them.
        A glue or saturation stage asked for exactly nothing, without a setting, counts as off. */
    static DeviceSummary of(const korvane::session::PlanView& plan,
                            const std::optional<korvane::session::MasterWaterfall>& waterfall,
                            const DevicesInForce& inForce = {});

    /** The summary of a source delivered unchanged or with its peaks limited only: every
        device off but the limiter (when `limiterOn`) and the dither (when the delivery was
        dithered). */
    static DeviceSummary delivered(const korvane::session::PlanView& plan,
                                   const korvane::session::MasterReport& report, bool limiterOn,
                                   const DevicesInForce& inForce = {});

    /** "on/devices", such as 5/7. */
    std::string count() const;

    /** "Devices: " and the count, then each line indented by two spaces. */
    std::vector<std::string> logLines() const;

    /** The same lines as texts to say in any language. */
    std::vector<Said> logSaid() const;
};

/** Rewrites the Devices reading among a master's `readings` when its file is written at `bits`
    with dither the master itself did not have: the "Dither: off" line names the file's dither and
    `devicesUsed`, the count of devices on out of `devicesOffered`, grows by one. Nothing changes
    when there is no such line. */
void sayFileDither(std::vector<Reading>& readings, std::uint32_t& devicesUsed, std::uint32_t devicesOffered,
                   int bits);

} // namespace orvello::vantrel
