#pragma once

// How long a test waits for another thread or process. A sanitizer's run makes every thread many
// times slower; it sets VANTREL_TEST_PATIENCE to the factor by which the tests stretch their waits.

#include <chrono>
#include <cstdlib>
#include <string_view>

namespace orvello::vantrel::testing {

/** The factor in VANTREL_TEST_PATIENCE, or 1 where it is unset, not a number or below 1. */
inline double patienceFactor()
{
    static const double factor = [] {
        const char* text = std::getenv("VANTREL_TEST_PATIENCE");
        if (text == nullptr)
            return 1.0;
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        return end != text && *end == '\0' && value >= 1.0 && value <= 1000.0 ? value : 1.0;
    }();
    return factor;
}

/** A wait of `usual` in a normal build, stretched by the patience factor. */
template <typename Rep, typename Period>
std::chrono::milliseconds patience(std::chrono::duration<Rep, Period> usual)
{
    const double ms = std::chrono::duration<double, std::milli>(usual).count() * patienceFactor();
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(ms));
}

/** Whether the tests that master whole programmes on several workers take short ones: the race run
    sets VANTREL_TEST_SHORT_PROGRAMME (to anything but 0), since its threads run many times slower. */
inline bool shortProgramme()
{
    const char* text = std::getenv("VANTREL_TEST_SHORT_PROGRAMME");
    return text != nullptr && *text != '\0' && std::string_view(text) != "0";
}

} // namespace orvello::vantrel::testing
