#include "vantrel/app/VantrelApplication.h"

#include <cstdlib>

namespace orvello::vantrel
{

bool webWanted (juce::StringArray const& parameters)
{
    return parameters.contains ("--web") || std::getenv ("VANTREL_WEB") != nullptr;
}

} // namespace orvello::vantrel
