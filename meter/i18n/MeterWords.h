#pragma once

// The shell's words file (Meter.yaml beside this header), built into the program by the
// assembler so that the phrase book needs no file where the program runs.
extern "C" const char vantrelMeterWords[];
extern "C" const int vantrelMeterWordsSize;

namespace orvello::i18n::meterwords
{

/** The first byte of the shell's words file. */
inline const char* const Meter_yaml = vantrelMeterWords;

/** The length of the shell's words file in bytes. */
inline const int& Meter_yamlSize = vantrelMeterWordsSize;

} // namespace orvello::i18n::meterwords
