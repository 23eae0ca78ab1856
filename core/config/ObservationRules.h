#pragma once

namespace korvane::session::config {

/** The bound `observations` section of the engine document. Its members are
    added with the observations binder. */
struct ObservationRules {
};

} // namespace korvane::session::config
