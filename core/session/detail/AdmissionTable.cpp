#include "core/session/detail/AdmissionTable.h"

#include "core/numbers/StorageOverflow.h"

#include <array>

namespace korvane::session::detail {
namespace {

// One row per command: its index, then the refusal in columns 0 to 14 (2 NoSource, 3 NotPlaced,
// 4 NotMeasured, 5 Busy, 6 NoJob, 7 NoMaster).
constexpr std::array<std::array<std::uint8_t, 16>, 13> kAdmission = {{
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},   // Load
    {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},   // SetTarget
    {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},   // EditTarget
    {3, 2, 3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0},   // EditDevice
    {4, 2, 3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0},   // RevertEdits
    {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},   // SetManual
    {6, 2, 4, 0, 0, 5, 5, 4, 0, 5, 0, 0, 5, 5, 0, 5},   // Master
    {7, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},   // Cancel
    {8, 2, 7, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0},   // Forget
    {9, 2, 3, 0, 0, 0, 0, 3, 0, 0, 3, 3, 3, 3, 3, 3},   // ImportProject
    {10, 6, 6, 6, 6, 6, 6, 0, 0, 0, 6, 6, 6, 6, 0, 0},  // ContinueMeasurement
    {11, 2, 3, 0, 0, 0, 0, 3, 0, 0, 3, 3, 3, 3, 3, 3},  // AdoptMachine
    {12, 2, 7, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0},  // GradeDamage
}};

} // namespace

std::uint8_t admissionRefusal(std::uint8_t command, std::uint8_t column)
{
    if (command >= kAdmission.size() || column > 14)
        storageOverflow();
    return kAdmission[command][1 + column];
}

} // namespace korvane::session::detail
