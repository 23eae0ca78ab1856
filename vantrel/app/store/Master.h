#pragma once

#include "jobs/MasterRecords.h"
#include "measure/Measured.h"
#include "measure/picture/SampleSource.h"
#include "targets/Reading.h"
#include "targets/TargetCatalog.h"
#include "targets/TargetKeys.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orvello::vantrel
{

/** How far a master on the desk got: the values of Master::state. */
enum class MasterState : int
{
    waiting = 0,  ///< new: its job is not started yet (held, or waiting for the core)
    running = 1,  ///< its job runs
    mastered = 2, ///< the job delivered; its file is being written
    done = 3,     ///< written (and measured once `measured` holds)
    failed = 4,   ///< failed or refused
};
constexpr bool storedCode(MasterState) { return true; }

/** Why a new master waits before its job starts: the values of Master::held. */
enum class MasterHold : int
{
    none = 0,       ///< not held
    forVerdict = 1, ///< until the core's verdict on whether the source clips is known
    forAnswer = 2,  ///< until the user answers whether to master a clipping original
};
constexpr bool storedCode(MasterHold) { return true; }

/** One master on the desk: what was asked, how far its job is, what it delivered and how its
    block shows. A default-made master is new, shows its wave and holds nothing else. */
struct Master
{
    /** What a master replaced when its damage stop swapped a gentler version in. */
    struct Swap
    {
        double lufsDelta = 0; ///< LU: the new integrated loudness minus the replaced one's
        DamageGrade previousDamage = DamageGrade::none;
        DamageScore previousScore;
        /** The replaced master's loudness and damage are known; a project read back keeps only
            the kept master, so a reopened swap knows neither. */
        bool replacedKnown = true;
    };

    int number = 0; ///< from 1, unique on the desk
    std::string targetKey;
    std::string targetName;
    /** A MasterState's code: 0 new, 1 running, 2 mastered (file being written), 3 done, 4 failed
        or refused. */
    int state = code(MasterState::waiting);
    std::uint64_t job = 0; ///< the pool job making it; 0 none
    MasterProgress progress;
    /** What the job delivered, its audio moved out. */
    std::optional<MasterResult> facts;
    DamageGrade damage = DamageGrade::none;
    std::optional<DamageScore> damageScore;
    /** The damage row of the readings. */
    std::optional<Reading> damageRow;
    bool settled = false;
    std::shared_ptr<meter::SampleSource> samples;
    std::optional<Measured> measured;
    juce::File file;
    std::string failure;
    bool clippedRefused = false;
    /** A MasterHold's code: a new master held back while the source may clip, 1 until the core's
        verdict on it is known, 2 until the user answers whether to master a clipping original; 0
        not held. */
    int held = code(MasterHold::none);
    bool hidden = false;
    bool wave = true;
    Character character = Character::neutral;
    std::optional<TargetNumbers> own;
    int fitOf = 0; ///< the master this one is a precise fit of; 0 none
    /** Progress of work after the hand-over; present while it runs. */
    std::optional<MasterProgress> afterProgress;
    std::optional<Swap> swap;
};

} // namespace orvello::vantrel
