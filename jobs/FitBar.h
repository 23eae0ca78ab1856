#pragma once

#include "jobs/MasterRecords.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace orvello::vantrel {

/**
    Merges the progress of the masters of one knee fit into one bar for the fit's observer.

    Each master is a slot whose share is half of its own bar while it renders and a half plus
    half of its grading fraction while it grades; the merged bar is a quarter of the shares'
    sum, never falls and never passes 0.99. One master, the leader, lends the published record
    its stage, step and walk; when it ends, the next unfinished master that moves leads.

    Any thread may call it; every call holds one mutex, also while it tells the observer, so the
    observer must not call back into the bar.
*/
class FitBar
{
public:
    /** A bar at 0 with no slots, telling `observer`. */
    explicit FitBar(std::shared_ptr<MasterObserver> observer);

    FitBar(const FitBar&) = delete;
    FitBar& operator=(const FitBar&) = delete;

    /** Folds in the progress of master `i` and tells the observer the merged record. */
    void move(std::size_t i, const MasterProgress& progress);

    /** Master `i` will move no more; it stops leading. */
    void ended(std::size_t i);

    /** The merged bar so far, 0..0.99. */
    double bar() const;

private:
    struct Slot {
        double share = 0;
        double walk = 0;
        bool ended = false;
    };

    void grow(std::size_t i);

    const std::shared_ptr<MasterObserver> observer;
    mutable std::mutex mutex;
    std::vector<Slot> slots;
    double merged = 0;
    std::optional<std::size_t> leader;
    MasterProgress leaderProgress;
    std::optional<MasterProgress> lastSent;
};

} // namespace orvello::vantrel
