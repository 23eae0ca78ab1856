/*
 * Holds the words file built into the program against the list of English texts above the tests.
 * The first test compares keys and their order, the second compares texts and placeholders, and
 * the third looks at the raw bytes. The list is the reference for all languages: a key added,
 * renamed or moved in the words file needs the same change in kEnglish, at the same place, and in
 * the block of each language. The tests share no changing state and may run in any order.
 */
#include "meter/i18n/Languages.h"
#include "meter/i18n/MeterWords.h"
#include "meter/i18n/WordsFile.h"
#include "meter/i18n/tests/WordsFileChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace orvello::i18n
{
namespace
{

// The shell's English texts, key by key in file order.
const std::vector<std::pair<std::string, std::string>> kEnglish = {
    { "fullScreenTip", "Full screen" },
    { "outputTip", "Sound output" },
    { "shareTip", "Share: copy the report, save it, save a picture" },
    { "outputTitle", "Output" },
    { "toStartTip", "To the start" },
    { "backTip", "Back 5 s" },
    { "stopTip", "Stop" },
    { "playTip", "Play" },
    { "pauseTip", "Pause" },
    { "forwardTip", "Forward 5 s" },
    { "openFileTip", "Open a file" },
    { "playerCannotRead", "the player cannot read {0}" },
    { "measuringFile", "Measuring {0}…" },
    { "mono", "mono" },
    { "stereo", "stereo" },
    { "channelCount", "{0} channels" },
    { "dropAudioFile", "Drop an audio file here" },
    { "orClickToChoose", "or click to choose one" },
    { "openAudioFileTitle", "Open an audio file" },
    { "openNoSuchFile", "File not found." },
    { "openNotAudio", "Not an audio file this app can read. It reads {0}." },
    { "openUnsupported", "This format cannot be measured: {0}, {1}. The meters take {2} to {3} and up to {4} channels." },
    { "openTooLong", "The file is too long to measure." },
    { "openReadError", "The file could not be read past {0}." },
    { "openCancelled", "Measuring was cancelled." },
    { "copyReportAsText", "Copy the report as text" },
    { "saveReportAsTomlItem", "Save the report as TOML…" },
    { "saveReportAsJsonItem", "Save the report as JSON…" },
    { "savePictureItem", "Save a picture (PNG)…" },
    { "saveReportAsTomlTitle", "Save the report as TOML" },
    { "saveReportAsJsonTitle", "Save the report as JSON" },
    { "savePictureTitle", "Save a picture of the screen" },
    { "notSaved", "Not saved" },
    { "cannotWrite", "Cannot write {0}" },
    { "ok", "OK" },
    { "cancel", "Cancel" },
    { "replaceTitle", "Replace the file?" },
    { "replaceMessage", "{0} is already in this folder. Replacing it overwrites it." },
    { "replace", "Replace" },
    { "wavePeaks", "peaks" },
    { "waveEnvelope", "envelope" },
    { "wavePeaksRms", "peaks + RMS" },
    { "waveEnvelopeRms", "envelope + RMS" },
    { "scaleWhole", "whole wave" },
    { "scaleHalf", "half" },
    { "scaleDbFrom", "dB from −{0}" },
    { "colourSpectrum", "by spectrum" },
    { "colourOne", "one colour" },
    { "menuFile", "File" },
    { "menuView", "View" },
    { "menuHelp", "Help" },
    { "menuOpen", "Open…" },
    { "menuRecent", "Recent" },
    { "menuNoRecent", "No recent projects" },
    { "menuAllProjects", "All projects…" },
    { "menuReport", "Report" },
    { "menuCloseProject", "Close project" },
    { "menuClearProject", "Clear project…" },
    { "menuDeleteProject", "Delete project…" },
    { "menuClose", "Close" },
    { "menuQuit", "Quit" },
    { "menuAbout", "About {0}" },
    { "menuProductPage", "{0} on the website" },
    { "menuOtherProducts", "Other Mirrowen products…" },
    { "menuKeys", "Keyboard shortcuts" },
    { "original", "Original" },
    { "traceShortTerm", "ST · short-term" },
    { "traceMomentary", "M · momentary" },
    { "curveShortTerm", "short-term" },
    { "curveMomentary", "momentary" },
    { "curveMax", "max {0}" },
    { "readingIntegrated", "Integrated" },
    { "readingTruePeak", "True peak" },
    { "readingLra", "LRA" },
    { "readingPlr", "PLR" },
    { "readingShortTermMax", "Short-term max" },
    { "readingMomentaryMax", "Momentary max" },
    { "waveMethodTip", "Peaks: the largest samples. Envelope: an averaged shape. With RMS: two tones; where they meet, the sound is flattened." },
    { "scaleTip", "The whole wave, its upper half, or the half in dB from a floor" },
    { "colourTip", "By spectrum: bass red, middle green, top blue; the same colours on every block, so an EQ shows" },
    { "overServiceTp", "over {0}'s {1}" },
    { "serviceTargetLine", "target {0} LUFS  ·  master to TP {1} dBTP" },
    { "nothingToJudge", "Nothing to judge: {0}." },
    { "playsAtThere", "It plays at {0} LUFS there." },
    { "quieterTrackIs", "A quieter track is {0}." },
    { "verdictDown", "turns it down {0} dB" },
    { "verdictAsIs", "plays it as it is" },
    { "verdictUp", "turns it up {0} dB" },
    { "verdictNoRoom", "no room under the peaks: plays {0} dB quieter" },
    { "verdictPeaksStop", "turns it up {0} dB, the peaks stop it: plays {1} dB quieter" },
    { "verdictWithLimiter", "turns it up {0} dB, its limiter takes the peaks" },
    { "verdictNever", "never turns it up: plays {0} dB quieter" },
    { "verdictUnknown", "turning up not measured: may play up to {0} dB quieter" },
    { "headlineDown", "Turns it down {0} dB." },
    { "headlineAsIs", "Plays it as it is." },
    { "headlineUp", "Turns it up {0} dB." },
    { "headlineNoRoom", "No room under the peaks: plays {0} dB quieter." },
    { "headlinePeaksStop", "Turns it up {0} dB, the peaks stop it: plays {1} dB quieter." },
    { "headlineWithLimiter", "Turns it up {0} dB, its limiter takes the peaks." },
    { "headlineNever", "Never turns it up: plays {0} dB quieter." },
    { "headlineUnknown", "Turning up not measured: may play up to {0} dB quieter." },
    { "noVerdictShort", "the file is shorter than 0.4 s" },
    { "noVerdictSilent", "the file is silent or quieter than -70 LUFS" },
    { "ruleWithinHeadroom", "raised only until its true peak reaches {0} dBTP, no limiter" },
    { "ruleWithLimiter", "raised all the way; a limiter at about {0} dB takes the peaks" },
    { "ruleNever", "never raised: it plays quieter" },
    { "ruleUnknown", "not measured whether it is raised" },
    { "unmasteredQuiet", "Looks like an unmastered mix: it is at {0} LUFS." },
    { "unmasteredPeaks", "Looks like an unmastered mix: peaks at +{0} dBTP, no limiter." },
    { "unmasteredClippedOne", "Looks like an unmastered mix: it clips in {0} place." },
    { "unmasteredClippedFew", "Looks like an unmastered mix: it clips in {0} places." },
    { "unmasteredClippedMany", "Looks like an unmastered mix: it clips in {0} places." },
    { "tileDown", "turned down" },
    { "tileDownBy", "turned down {0} dB" },
    { "tileMayQuieter", "may play quieter" },
    { "tileUpOnly", "turned up only {0} dB" },
    { "tileQuieter", "plays quieter" },
    { "tileUp", "turned up" },
    { "tileUpBy", "turned up {0} dB" },
    { "tileAsIs", "plays as it is" },
    { "masterIt", "Master it ↗" },
    { "listenAs", "as {0}" },
    { "listenAsAService", "as a service" },
    { "listenTip", "Hear the file as it is, or as the chosen service plays it" },
    { "dropFileHere", "Drop an audio file here, or open one with the folder above" },
    { "aboutUnknown", "unknown" },
    { "reportFileName", "{0} loudness" },
    { "vantrelFinishesIt", "Mirrowen Vantrel finishes it" },
    { "juceOk", "OK" },
    { "juceCancel", "Cancel" },
    { "juceYes", "Yes" },
    { "juceNo", "No" },
    { "juceCut", "Cut" },
    { "juceCopy", "Copy" },
    { "jucePaste", "Paste" },
    { "juceDelete", "Delete" },
    { "juceSelectAll", "Select All" },
    { "juceUndo", "Undo" },
    { "juceRedo", "Redo" },
    { "juceHide", "Hide" },
    { "juceHideOthers", "Hide Others" },
    { "juceShowAll", "Show All" },
    { "juceQuit", "Quit" },
    { "juceOutput", "Output:" },
    { "juceDeviceType", "Audio device type:" },
    { "juceOutputChannels", "Active output channels:" },
    { "juceNone", "none" },
    { "juceNoOutputs", "(no audio output channels found)" },
    { "juceDeviceError", "Error when trying to open audio device!" },
};

// A view on the built-in bytes, without a copy. The size is measured up to the end label, which
// stands before the zero byte the assembler adds, so the last character of the view is the file's
// own last byte.
std::string_view meterWords() { return { meterwords::Meter_yaml, static_cast<size_t> (meterwords::Meter_yamlSize) }; }

// Uses two readers on the same bytes. parse() returns sorted maps, in which the order of the file
// is lost, so the order is checked on the lists from keysInFileOrder(), while parse() shows how
// many entries the program's own reader really accepts.
TEST (MeterWords, TwelveBlocksInOrderEachWithEveryEnglishKeyInOrder)
{
    std::vector<std::string> englishKeys;
    for (const auto& [key, text] : kEnglish)
        englishKeys.push_back (key);
    // Pins the length of the reference list itself. Adding or removing a phrase means changing
    // this number and the equal one at the end of the test.
    ASSERT_EQ (englishKeys.size(), 149u);

    const auto blocks = wordschecks::keysInFileOrder (meterWords());
    // Stops the test on a wrong count, because the loop below indexes blocks up to kLanguageCount.
    ASSERT_EQ (blocks.size(), kLanguageCount);

    for (size_t i = 0; i < kLanguageCount; ++i)
    {
        // The blocks must stand in the order of Languages::all(): the block at index 0 is "en" and
        // the one at index 3 is "uk".
        EXPECT_EQ (blocks[i].first, Languages::code (Languages::all()[i]));
        // Comparing whole lists catches a missing key, an extra key and two swapped keys alike.
        // The code printed on failure tells which language is out of step.
        EXPECT_EQ (blocks[i].second, englishKeys) << blocks[i].first;
    }

    // parse() drops a line it cannot read without any report. An entry with an unclosed quote, for
    // example, would leave its block with 148 entries, and the count below is what reveals it.
    const auto parsed = WordsFile::parse (meterWords());
    ASSERT_EQ (parsed.size(), kLanguageCount);

    // A key written twice in a block would not raise this count, since the later text replaces the
    // earlier one in the map.
    for (const auto& [code, block] : parsed)
        EXPECT_EQ (block.size(), 149u) << code;
}

// English must match the list exactly, while a translation is checked only for what can be judged
// without knowing the language: that it has a text, keeps the placeholders and is valid UTF-8.
TEST (MeterWords, EnglishIsWordForWordAndTranslationsKeepThePlaceholders)
{
    const auto parsed = WordsFile::parse (meterWords());
    // A reference into parsed, which therefore has to stay a named local for the whole test. at()
    // throws when the block is missing, and the test then fails instead of going on with an empty
    // block.
    const auto& english = parsed.at ("en");

    for (const auto& [key, text] : kEnglish)
    {
        EXPECT_EQ (english.at (key), text) << key;

        // English is among these blocks and goes through the same checks. With 12 languages and
        // 149 keys the body runs 1788 times.
        for (const auto& [code, block] : parsed)
        {
            const auto& translated = block.at (key);
            // The phrase book treats an empty text as found and does not fall back to English, so
            // an empty translation would appear as a blank label.
            EXPECT_FALSE (translated.empty()) << code << " " << key;
            // Phrasebook::fill() leaves a placeholder without a value in the text and passes over
            // a value without a placeholder. A translation of "channelCount" that lost its {0}
            // would therefore show no number, and one with an added {1} would show the braces.
            EXPECT_EQ (wordschecks::placeholders (translated), wordschecks::placeholders (text)) << code << " " << key;
            // Phrasebook::add() hands these bytes to fromUTF8(), which expects valid UTF-8. The
            // check sees the text after parse() has resolved its escapes.
            EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (translated.data(), static_cast<int> (translated.size())))
                << code << " " << key;
        }
    }
}

// Looks at the file as a whole, including comments and lines that parse() passes over, which the
// other tests do not examine byte by byte.
TEST (MeterWords, WholeFileIsValidUtf8EndedByALineFeed)
{
    const auto words = meterWords();
    // Has to stop the test here, since back() on an empty view is undefined.
    ASSERT_FALSE (words.empty());
    EXPECT_EQ (words.back(), '\n');
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (words.data(), static_cast<int> (words.size())));
    // parse() trims a carriage return at the end of a line, so CR LF line ends would not change
    // the parsed texts; this check is what keeps them out.
    EXPECT_EQ (words.find ('\r'), std::string_view::npos);
    // The reader understands escapes, but this file may not use them. A phrase that needs a double
    // quote or a line feed inside it would have to come with a change to this rule.
    EXPECT_EQ (words.find ('\\'), std::string_view::npos);
}

} // namespace
} // namespace orvello::i18n
