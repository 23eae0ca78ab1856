#pragma once

#include "core/units/StoredCode.h"

#include <cstdint>
#include <optional>

namespace korvane::session {

/** The codes of an Answer: 0 accepted, else why the command was refused. The sentence that
    explains code c is fact 100 + c; 27 has no sentence and is never produced. */
enum class AnswerCode : std::uint8_t
{
    Accepted = 0,
    FloatingPointEnvironment = 1,
    NoSource = 2,
    NotPlaced = 3,
    NotMeasured = 4,
    Busy = 5,
    NoJob = 6,
    NoMaster = 7,
    UnknownTarget = 8,
    NotOffered = 9,
    UnknownJob = 10,
    UnknownMaster = 11,
    NotFinite = 12,
    NotOneOf = 13,
    OutOfDomain = 14,
    BadChannels = 15,
    BadRate = 16,
    NoAudio = 17,
    TooLong = 18,
    NoJobId = 19,
    InvalidUtf8 = 20,
    ProjectTooLarge = 21,
    ProjectSyntax = 22,
    ProjectMissing = 23,
    ProjectType = 24,
    ProjectUnknownKey = 25,
    UnknownDefaults = 26,
    NewerDefaults = 28,
    RateAboveLimit = 29,
    Memory = 30,
    Contract = 31,
    OutputPending = 32,
    MandatoryUnavailable = 33,
    DeliveryFormat = 34,
    PlanPending = 35,
    DamageSettled = 36,
    DamageQueued = 37,
    DamageQueueFull = 38,
    ClippedGain = 39,
};

/** A stored answer code read by name: `checked.code == AnswerCode::Accepted`. */
constexpr bool storedCode(AnswerCode) { return true; }

/** The byte that an Answer, and every refusal handed on with one, carries for `c`. */
constexpr std::uint8_t codeOf(AnswerCode c) { return code(c); }

/** The session's verdict on a command. */
struct Answer
{
    /** The field index of a refusal that names no field. */
    static constexpr std::uint8_t kNoField = 255;

    /** The command's request id, echoed. */
    std::uint64_t id = 0;
    /** 0 accepted, else an AnswerCode. */
    std::uint8_t code = 0;
    /** The project revision after the command (unchanged on a refusal). */
    std::uint64_t revision = 0;
    /** The job the command started or named; 0 otherwise. */
    std::uint32_t job = 0;
    /** Memory refusals: the bytes the session would hold after the command. */
    double bytes = 0.0;
    /** Project import refusals: where in the text the refusal points (1-based, columns in UTF-8
        characters); 0 otherwise. */
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    /** Project import refusals: the Device whose table holds the failing key. */
    std::optional<std::uint8_t> device;
    /** The failing field's index within its device's (or the target's) fields; kNoField when the
        refusal names no field. */
    std::uint8_t field = kNoField;
    /** DeliveryFormat: the delivery bit depth and rate (Hz) the target asks for. */
    std::uint8_t bits = 0;
    std::uint32_t rate = 0;
    /** OutOfDomain: the refused number and its domain's bounds; NotOneOf: the refused number where
        it is one; project import refusals: as the project reader gives them. */
    std::optional<double> value;
    std::optional<double> low;
    std::optional<double> high;
};

} // namespace korvane::session
