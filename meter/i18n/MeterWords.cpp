#include "meter/i18n/MeterWords.h"

#ifndef VANTREL_METER_WORDS
#error "The build passes the path of Meter.yaml as VANTREL_METER_WORDS"
#endif

// The build passes the file's path; its hash joins the definitions so that a compiler cache
// never reuses an object made from other words (the assembler reads the file behind the
// preprocessor's back).
asm (".section .rodata\n"
     ".balign 16\n"
     ".global vantrelMeterWords\n.hidden vantrelMeterWords\n"
     ".global vantrelMeterWordsSize\n.hidden vantrelMeterWordsSize\n"
     "vantrelMeterWords:\n"
     ".incbin \"" VANTREL_METER_WORDS "\"\n"
     "vantrelMeterWordsEnd:\n"
     ".byte 0\n"
     ".balign 4\n"
     "vantrelMeterWordsSize:\n"
     ".int vantrelMeterWordsEnd - vantrelMeterWords\n"
     ".previous\n");
