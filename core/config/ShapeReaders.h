#pragma once

#include "core/config/Engine.h"
#include "core/config/TableReader.h"
#include "core/config/ValueShapes.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace korvane::session::config::detail {

/** One number key of a table read in a run: key, destination, bounds. */
struct NumberKey {
    std::string_view key;
    double* out;
    Bounds bounds;
};

/** Reads the number keys in the given order, each as readNumber does. */
void readNumberKeys(TableReader& reader, std::initializer_list<NumberKey> keys);

/** A word key: the string must equal one of `words` byte for byte; its index is
    stored in out. Another text is Refused NotOneOf and leaves out. Answers whether it stored. */
bool readWordIndex(TableReader& reader, std::string_view key, std::initializer_list<std::string_view> words,
                   std::uint8_t* out);

/** readWordIndex into a one-byte enumeration whose values count the words from 0. */
template <typename Enum>
bool readWord(TableReader& reader, std::string_view key, std::initializer_list<std::string_view> words, Enum* out)
{
    std::uint8_t index = static_cast<std::uint8_t>(*out);
    if (!readWordIndex(reader, key, words, &index))
        return false;
    *out = static_cast<Enum>(index);
    return true;
}

/** A number value as binding reads it: an integer within +-900,719,925,474,099
    exactly, a valid decimal by Decimal::toDouble. False for anything else. */
bool exactNumber(const toml::Value& value, double* out);

/** An array of numbers within bounds; replaces out only when every element passed. */
bool readNumbers(TableReader& reader, std::string_view key, std::vector<double>* out, Bounds bounds = {},
                 bool optional = false);
/** An array of 32-bit integers within bounds; replaces out only when every element passed. */
bool readInts(TableReader& reader, std::string_view key, std::vector<std::int32_t>* out, IntBounds bounds = {},
              bool optional = false);
/** An increasing pair within bounds. Answers the bounds it sets for later keys:
    the pair when stored, else the given bounds. */
Bounds readPair(TableReader& reader, std::string_view key, Pair* out, Bounds bounds = {});
/** A comfort sub-table (warningLow, low, high, warningHigh) within bounds. */
void readComfort(TableReader& reader, std::string_view key, Comfort* out, Bounds bounds = {});
/** The four-key control convention: domain pair, range pair inside it, step
    within [0, 1000], comfort inside the domain. */
void readControlRange(TableReader& reader, std::string_view domainKey, std::string_view rangeKey,
                      std::string_view stepKey, std::string_view comfortKey, ControlRange* out, Bounds bounds = {});
/** A sub-table fromHz / toHz within bounds, increasing. */
void readZone(TableReader& reader, Bounds bounds, std::string_view key, Pair* out);
/** A sub-table min / max within bounds, increasing. */
void readLimits(TableReader& reader, std::string_view key, Pair* out, Bounds bounds = {});
/** A sub-table from / to / law; byDepth only when allowed. */
void readLaw(TableReader& reader, std::string_view key, Law* out, Bounds bounds, bool allowByDepth);
/** The domain / hard / normal gain ranges of an equaliser device's own table. */
void readDeviceRange(FaultList& faults, TableReader& reader, Pair* normal, Pair* hard, Pair* domain);
/** An equaliser band rule: band (claimed once among usedBands), device range, step. */
void readBand(FaultList& faults, TableReader& reader, Engine::Band* out, std::vector<std::int32_t>& usedBands);
/** One observation level word. */
void readLevel(TableReader& reader, std::string_view key, ObservationLevel* out);
/** Records a refusal on element `index` of key. */
void refuseElement(FaultList& faults, TableReader& reader, std::string_view key, std::size_t index,
                   Refusal refusal);
/** Records OutOfRange on a key whose value was already read. */
void recordOutOfRange(FaultList& faults, TableReader& reader, std::string_view key);

} // namespace korvane::session::config::detail
