#pragma once

#include "core/session/records/Device.h"
#include "core/session/records/LoudnessMode.h"
#include "core/session/records/master/MasterReady.h"
#include "core/session/records/Pcm.h"
#include "core/session/records/SourceFeed.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace korvane::session::command {

// Every command begins with `id`, a request id the session never interprets and echoes in its
// Answer. Texts are UTF-8 bytes the caller owns while the command is applied.

/** Hands the session the audio to master. */
struct Load
{
    std::uint64_t id = 0;
    Pcm pcm;
    std::string_view name;
    /** The rate of the file the audio came from (the desktop passes the same rounded rate). */
    std::uint32_t fileRate = 0;
    /** The desktop passes 1. */
    std::uint8_t fromFile = 0;
    /** The source file's bit depth; 0 unknown. */
    std::uint8_t bitDepth = 0;
    /** 1: the session reads the channels in place instead of copying them; the caller keeps
        them alive and unchanged for as long as the session holds this source. The session's
        byte figures are the same either way. */
    std::uint8_t borrow = 0;
    /** 1: the session builds no waveform index of this source, for a caller that reads only the
        measurement's findings and never draws the source: the index's result ends at once as
        not measured (reason cancelled) and its storage is never taken. */
    std::uint8_t skipWaveform = 0;
    /** When set, the channels of `pcm` are null and the session reads the source's frames from
        the feed, pass by pass, holding only a window of each: it measures the source as it would
        hold it, builds no waveform index and, like a session whose audio is released, masters
        nothing. The caller keeps the feed alive while the session holds this source. */
    SourceFeed* feed = nullptr;
    /** When set, the key `detail::sourceKey` gives of `pcm`, found by the caller: the session
        takes it instead of reading every sample again to find it. */
    std::optional<std::uint64_t> sourceKey;
};

/** Chooses a target by name. */
struct SetTarget
{
    std::uint64_t id = 0;
    std::string_view name;
};

/** Edits or clears the target's loudness (field 0), ceiling (1) and loudness mode (2). */
struct EditTarget
{
    std::uint64_t id = 0;
    /** Target loudness, LUFS. */
    std::optional<double> lufs;
    /** True-peak ceiling, dBTP. */
    std::optional<double> tp;
    std::optional<LoudnessMode> loudnessMode;
    bool clearLufs = false;
    bool clearTp = false;
    bool clearLoudnessMode = false;
};

/** Edited fields of the high-pass filter: 0 on, 1 fq, 2 slope. */
struct HpfEdit
{
    std::optional<bool> on;
    std::optional<double> fq;
    std::optional<std::int32_t> slope;
};

/** Edited fields of mono bass: 0 on, 1 fq, 2 width. */
struct MonoBassEdit
{
    std::optional<bool> on;
    std::optional<double> fq;
    std::optional<double> width;
};

/** Edited fields of the glue compressor: 0 on, 1 upToDb ... 7 releaseMs, 8 share. */
struct GlueEdit
{
    std::optional<bool> on;
    std::optional<double> upToDb;
    std::optional<double> mix;
    std::optional<double> thresholdDb;
    std::optional<double> ratio;
    std::optional<double> kneeDb;
    std::optional<double> attackMs;
    std::optional<double> releaseMs;
    std::optional<double> share;
};

/** Edited fields of the saturation: 0 on, 1 drive, 2 mix, 4 type, 5 share (3 is unused). */
struct SaturationEdit
{
    std::optional<bool> on;
    std::optional<double> drive;
    std::optional<double> mix;
    /** A SaturationType byte. */
    std::optional<std::uint8_t> type;
    std::optional<double> share;
};

/** Edited fields of the tilt: 0 on, 1 db. */
struct TiltEdit
{
    std::optional<bool> on;
    std::optional<double> db;
};

/** Edited fields of the limiter: 0 needles, 1 needlesDb, 2 releaseMs, 3 lookaheadMs,
    4 oversampling, 5 cutShare. */
struct LimiterEdit
{
    /** 0 auto, 1 manual, 2 off. */
    std::optional<std::uint8_t> needles;
    std::optional<double> needlesDb;
    std::optional<double> releaseMs;
    std::optional<double> lookaheadMs;
    std::optional<std::int32_t> oversampling;
    std::optional<double> cutShare;
};

/** Edited fields of the dither: 0 on. */
struct DitherEdit
{
    std::optional<bool> on;
};

/** Edited fields of the low shelf: 0 on, 1 db. */
struct LowEdit
{
    std::optional<bool> on;
    std::optional<double> db;
};

/** Edited fields of the EQ bands: 0 body ... 4 air, 5 on. */
struct BandsEdit
{
    std::optional<double> body;
    std::optional<double> mud;
    std::optional<double> forward;
    std::optional<double> brightness;
    std::optional<double> air;
    std::optional<bool> on;
};

/** One device's edit record, the alternative in Device order. */
using DeviceEdit = std::variant<HpfEdit, MonoBassEdit, GlueEdit, SaturationEdit, TiltEdit, LimiterEdit,
                                DitherEdit, LowEdit, BandsEdit>;

/** Edits fields of one device. */
struct EditDevice
{
    std::uint64_t id = 0;
    DeviceEdit edit;
    Device device = Device::hpf;
};

/** Reverts hand edits of one device. */
struct RevertEdits
{
    std::uint64_t id = 0;
    /** One flag per named field of the device, in field order (the saturation's are on, drive,
        mix, type, share); flags past the device's last field are false. */
    std::array<bool, 9> fields{};
    Device device = Device::hpf;
};

/** Switches the project's manual flag. */
struct SetManual
{
    std::uint64_t id = 0;
    bool manual = false;
};

/** Asks for a master. */
struct Master
{
    std::uint64_t id = 0;
    MasterReady ready;
    /** 0 any; else it must equal the loaded source's key. */
    std::uint64_t sourceKey = 0;
    /** 0 any; else it must equal the project revision. */
    std::uint64_t revision = 0;
    bool acceptClippedGain = false;
    bool force = false;
    /** The share of the source to master, 0.05 to 1. */
    std::optional<double> fraction;
};

/** Cancels a job. */
struct Cancel
{
    std::uint64_t id = 0;
    std::uint32_t job = 0;
};

/** Drops a kept master, or a queued master request. */
struct Forget
{
    std::uint64_t id = 0;
    std::uint32_t job = 0;
};

/** Installs a project given as TOML text. */
struct ImportProject
{
    std::uint64_t id = 0;
    std::string_view text;
};

/** Resumes the measurement of a halted session. */
struct ContinueMeasurement
{
    std::uint64_t id = 0;
};

/** Takes over what the machine would decide today. */
struct AdoptMachine
{
    std::uint64_t id = 0;
};

/** Grades the damage of a kept master. */
struct GradeDamage
{
    std::uint64_t id = 0;
    std::uint32_t job = 0;
};

} // namespace korvane::session::command

namespace korvane::session {

/** Every command a session takes; the alternative's index is the command's number. */
using Command = std::variant<command::Load, command::SetTarget, command::EditTarget, command::EditDevice,
                             command::RevertEdits, command::SetManual, command::Master, command::Cancel,
                             command::Forget, command::ImportProject, command::ContinueMeasurement,
                             command::AdoptMachine, command::GradeDamage>;

} // namespace korvane::session
