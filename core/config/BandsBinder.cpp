/*
 * Fills in the filter shapes of the equaliser devices from the bands document, writing into an
 * engine record whose other device values come from elsewhere. Tilt and low have a fixed type that
 * is checked and then dropped, while the five band devices choose between two types. Each device
 * table rejects its own leftover keys, then the bands table, then the root.
 */
#include "core/config/BandsBinder.h"

namespace korvane::session::config::detail {

namespace {

const Bounds kHz{20.0, 20000.0};
const Bounds kQ{0.1, 10.0};

} // namespace

void readFixedType(TableReader& device, std::string_view key, std::string_view word)
{
    // A local on purpose: the word is compared and then forgotten, as the engine record has no
    // field for it.
    std::string value;
    if (device.readString(key, &value) && value != word)
        device.refuse(key, Refusal::NotOneOf);
}

void readBandShape(TableReader& device, Engine::Band& band)
{
    std::string type;
    if (device.readString("type", &type)) {
        if (type == "bell")
            band.type = BandType::bell;
        else if (type == "highShelf")
            band.type = BandType::highShelf;
        else
            device.refuse("type", Refusal::NotOneOf);
    }
    device.readNumber("hz", &band.hz, kHz);
    device.readNumber("q", &band.q, kQ);
}

void bindBands(FaultList&, TableReader& root, Engine& engine)
{
    std::optional<TableReader> bands = openTable(root, "bands");
    if (bands) {
        if (std::optional<TableReader> tilt = openTable(*bands, "tilt")) {
            readFixedType(*tilt, "type", "tilt");
            tilt->readNumber("hz", &engine.tilt.hz, kHz);
            tilt->rejectUnread();
        }
        if (std::optional<TableReader> low = openTable(*bands, "low")) {
            readFixedType(*low, "type", "lowShelf");
            low->readNumber("hz", &engine.low.hz, kHz);
            low->readNumber("q", &engine.low.q, kQ);
            low->rejectUnread();
        }
        // Paired by index with names below; both lists and the loop count of five must change
        // together.
        Engine::Band* devices[] = {&engine.bands.body, &engine.bands.mud, &engine.bands.forward,
                                   &engine.bands.brightness, &engine.bands.air};
        const char* names[] = {"body", "mud", "forward", "brightness", "air"};
        for (int i = 0; i < 5; ++i) {
            if (std::optional<TableReader> device = openTable(*bands, names[i])) {
                readBandShape(*device, *devices[i]);
                device->rejectUnread();
            }
        }
        bands->rejectUnread();
    }
    // Done here for the bands document, so bindTables does not repeat it as it does for the other
    // two roots.
    root.rejectUnread();
}

} // namespace korvane::session::config::detail
