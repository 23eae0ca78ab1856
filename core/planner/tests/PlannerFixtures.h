#pragma once

#include "core/planner/PlanInputs.h"
#include "core/planner/Rules.h"
#include "core/session/records/measurement/MeasurementResult.h"

#include <array>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::session::detail::testing {

/** The 14 source results of a session, written by hand: each slot starts pending and empty. */
class SourceResults {
public:
    SourceResults()
    {
        for (std::size_t i = 0; i < results_.size(); ++i)
            results_[i].analyzer = static_cast<std::uint8_t>(i);
    }

    /** Marks a slot ready. */
    SourceResults& ready(std::size_t slot)
    {
        results_[slot].status = 1;
        results_[slot].reason = MeasurementReason::none;
        return *this;
    }

    /** Sets a slot's status and reason. */
    SourceResults& status(std::size_t slot, std::uint8_t status, MeasurementReason reason)
    {
        results_[slot].status = status;
        results_[slot].reason = reason;
        return *this;
    }

    /** Adds a present number to a slot. */
    SourceResults& number(std::size_t slot, std::string_view name, double value, bool present = true,
                          MeasurementReason reason = MeasurementReason::unsupported)
    {
        names_.emplace_back(name);
        MeasurementNumber n;
        n.name = names_.back().data();
        n.nameLength = names_.back().size();
        n.value = value;
        n.hasValue = present;
        n.reason = present ? MeasurementReason::none : reason;
        numbers_[slot].push_back(n);
        relink(slot);
        return *this;
    }

    /** Adds an array of `columns` values a row to a slot. */
    SourceResults& array(std::size_t slot, std::string_view name, std::uint32_t columns, std::vector<double> values)
    {
        names_.emplace_back(name);
        values_.push_back(std::move(values));
        MeasurementArray a;
        a.name = names_.back().data();
        a.nameLength = names_.back().size();
        a.columns = columns;
        a.count = values_.back().size();
        a.rows = a.count / columns;
        a.expectedRows = a.rows;
        a.complete = true;
        a.values = values_.back().data();
        arrays_[slot].push_back(a);
        relink(slot);
        return *this;
    }

    std::span<const MeasurementResult> span() const { return results_; }
    MeasurementResult& operator[](std::size_t slot) { return results_[slot]; }

private:
    void relink(std::size_t slot)
    {
        results_[slot].numbers = numbers_[slot].data();
        results_[slot].numberCount = numbers_[slot].size();
        results_[slot].arrays = arrays_[slot].data();
        results_[slot].arrayCount = arrays_[slot].size();
    }

    std::array<MeasurementResult, 14> results_{};
    std::array<std::vector<MeasurementNumber>, 14> numbers_{};
    std::array<std::vector<MeasurementArray>, 14> arrays_{};
    std::deque<std::string> names_;
    std::deque<std::vector<double>> values_;
};

/** Plan inputs over the built-in rules for a stereo 48 kHz source of `seconds` seconds. */
inline PlanInputs inputsFor(std::string_view target, const SourceResults* results, double seconds = 180.0)
{
    PlanInputs in;
    in.rules = rules();
    in.target = *rules().find(target);
    if (results != nullptr) {
        in.channels = 2;
        in.rate = 48000;
        in.frames = static_cast<std::uint64_t>(seconds * 48000.0);
        in.results = results->span();
    }
    return in;
}

/** A ready loudness result at `lufs` LUFS integrated and `truePeak` dBTP. */
inline SourceResults& loudnessOf(SourceResults& r, double lufs, double truePeak)
{
    return r.ready(0).number(0, "integratedLufs", lufs).number(0, "truePeakDb", truePeak);
}

/** One row of a low-end result's "bands" array. */
struct Band {
    double midi, hz, hops, duty, marginDb, resolved;
};

inline std::vector<double> bandRows(std::initializer_list<Band> bands)
{
    std::vector<double> v;
    for (const Band& b : bands) {
        std::vector<double> row(16, 0.0);
        row[0] = b.midi;
        row[1] = b.hz;
        row[11] = b.hops;
        row[12] = b.duty;
        row[14] = b.marginDb;
        row[15] = b.resolved;
        v.insert(v.end(), row.begin(), row.end());
    }
    return v;
}

/** `count` valid blocks of 0.1 s at 48 kHz, each with these low-band mid and side energies. */
inline std::vector<double> blockRows(int count, double mid, double side)
{
    std::vector<double> v;
    for (int i = 0; i < count; ++i) {
        const double row[8] = {i * 4800.0, 4800.0, 0, 0, mid, side, 1.0, 0};
        v.insert(v.end(), row, row + 8);
    }
    return v;
}

/** A measured stereo source at -14 LUFS whose low end (crossover `crossover`) holds `bands`
    and `blocks`. */
inline SourceResults measured(std::vector<double> bands, std::vector<double> blocks, std::size_t slot = 3,
                       double crossover = 120.0)
{
    SourceResults r;
    loudnessOf(r, -14.0, -3.0);
    r.ready(2).number(2, "shortTermP95", -9.0);
    r.ready(slot)
        .number(slot, "hopSamples", 480)
        .number(slot, "sampleRate", 48000)
        .number(slot, "bandRangeShare", 0.5)
        .number(slot, "peakMidi", 40)
        .number(slot, "crossoverHz", crossover)
        .array(slot, "bands", 16, std::move(bands))
        .array(slot, "blocks", 8, std::move(blocks));
    return r;
}

} // namespace korvane::session::detail::testing
