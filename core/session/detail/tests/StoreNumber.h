#pragma once

#include "core/session/detail/measurement/MeasurementStore.h"

#include <gtest/gtest.h>

#include <string_view>

namespace korvane::session::detail {

/** The store's number named exactly `name`; a test failure and an empty number when it has none. */
inline const MeasurementNumber& storeNumber(const MeasurementStore& store, std::string_view name)
{
    for (std::uint64_t i = 0; i < store.numberCount(); ++i)
        if (std::string_view(store.numbers()[i].name, store.numbers()[i].nameLength) == name)
            return store.numbers()[i];
    ADD_FAILURE() << "no number " << name;
    static const MeasurementNumber missing{};
    return missing;
}

} // namespace korvane::session::detail
