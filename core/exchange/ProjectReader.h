#pragma once

#include "core/planner/PlanInputs.h"
#include "core/session/records/Checked.h"
#include "core/session/records/Device.h"
#include "core/session/records/Devices.h"
#include "core/session/records/LoudnessMode.h"
#include "core/session/records/MachineDifference.h"
#include "core/session/records/Project.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace korvane::session::detail {

/** Where and why a project text was refused; code 0 when it was read and checked. */
struct ImportOutcome
{
    std::uint8_t code = 0;
    /** 1-based; columns count UTF-8 characters. 0 and 0 with code 0. */
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    /** The device whose field the refusal concerns. */
    std::optional<Device> device;
    /** The field number within the device's (or the target's: 0 lufs, 1 tp, 2 loudnessMode)
        fields; 255 when none. */
    std::uint8_t field = 255;
};

/** A project text as read: a refusal, or everything a session installs. */
struct ImportedProject
{
    static constexpr std::size_t kMostDifferences = 37;

    ImportOutcome outcome;
    std::uint16_t target = 0;
    std::optional<double> lufs;
    std::optional<double> tp;
    std::optional<LoudnessMode> loudnessMode;
    bool manual = false;
    Devices devices{};
    /** Machine values of the text that differ from a fresh proposal; switches count as 0 and 1,
        keywords and integers as their numbers. */
    std::array<MachineDifference, kMostDifferences> differences{};
    std::uint64_t differenceCount = 0;
};

/** The target edits a read project holds: its lufs, tp and loudness mode as hand values. */
TargetFields<Touched> targetEditsOf(const ImportedProject& project);

/** The bytes reading `text` will hold, from a dry run of the strict reader: code 0 with bytes
    and largest the estimate, or 21 (ProjectTooLarge) with 0 bytes when the count overflows.
    Field 255. Allocates nothing. */
Checked importBytes(std::string_view text);

/** Parses and checks a project text against the plan inputs of the session's current project:
    strict TOML, every key understood, the rules edition and the target checked, and the machine
    layer compared with a fresh proposal. Changes nothing; never throws but std::bad_alloc. */
ImportedProject readProject(std::string_view text, const PlanInputs& inputs);

} // namespace korvane::session::detail
