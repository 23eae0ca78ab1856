/*
 * Turns the held track into something to pass on, as clipboard text, a TOML or JSON file or a
 * picture, and puts verdicts into words for these reports and for the views. The menu's answer
 * goes to run(), which either copies at once or hands the saver a suggested file and a writer. A
 * writer carries finished text or PNG bytes, so it needs neither the model nor this object when it
 * is called. Text reports are made from shared(), which reduces the track's path to the part after
 * its last slash.
 */
#include "meter/view/Sharing.h"

#include "measure/NumberText.h"
#include "measure/json/JsonWriter.h"
#include "measure/reports/TrackJson.h"
#include "measure/reports/UnmasteredSign.h"
#include "meter/app/AppFace.h"
#include "meter/i18n/Phrasebook.h"
#include "meter/view/Popups.h"

namespace orvello::meter
{

// Keys are given by position, in the same order as in kSentence. verdictSaid() fills either set
// with the same values, so two phrases for one situation must take the same insertions; those for
// peaks that stop the gain take two.
const VerdictSaid VerdictSaid::kWithinASentence { "verdictDown",  "verdictAsIs",        "verdictUp",    "verdictNoRoom",
                                                  "verdictPeaksStop", "verdictWithLimiter", "verdictNever",
                                                  "verdictUnknown" };

const VerdictSaid VerdictSaid::kSentence { "headlineDown",  "headlineAsIs",        "headlineUp",    "headlineNoRoom",
                                           "headlinePeaksStop", "headlineWithLimiter", "headlineNever",
                                           "headlineUnknown" };

namespace
{

juce::String utf8 (std::string const& text)
{
    return juce::String::fromUTF8 (text.c_str());
}

juce::String oneDecimal (double value)
{
    return utf8 (orvello::fixed (value, 1));
}

std::string said (char const* key)
{
    return i18n::Phrasebook::shared().text (key).toStdString();
}

// "/Music/Song.wav" gives "Song.wav"; text without a slash comes back whole.
juce::String fileNameOf (std::string const& path)
{
    return utf8 (path).fromLastOccurrenceOf ("/", false, false);
}

/** Replaces the whole file with the text: UTF-8 without a byte-order mark, "\n" line ends. */
juce::String writeText (juce::File const& file, std::string const& text)
{
    // An empty string means success, here and in writePng(); otherwise the result is the message
    // that the file could not be written.
    if (file.replaceWithText (utf8 (text), false, false, "\n"))
        return {};
    return i18n::textWith ("cannotWrite", file.getFullPathName());
}

/** Writes the encoded picture beside the file and moves it over only once complete, so a failed
    write leaves an earlier file as it was. */
juce::String writePng (juce::File const& file, juce::MemoryBlock const& png)
{
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    bool written = false;
    {
        // The inner scope closes the stream before the temporary file is moved, since some
        // platforms refuse to move a file that is still open.
        juce::FileOutputStream out (temporary.getFile(), 16384);
        written = out.openedOk() && out.write (png.getData(), png.getSize());
        out.flush();
        // The stream buffers its output, so a full disk may show only at the flush; the status is
        // therefore read once more after it.
        written = written && out.getStatus().wasOk();
    }
    // No bytes means there was no picture to encode. That counts as a failure and leaves the
    // target untouched, instead of replacing it with an empty file.
    if (png.getSize() > 0 && written && temporary.overwriteTargetFileWithTemporary())
        return {};
    return i18n::textWith ("cannotWrite", file.getFullPathName());
}

} // namespace

// Returns 0, 1 or 2 for one, few or many, which unmasteredSaid() uses as an index into its keys.
// The order of those keys must follow these numbers.
int pluralFormOf (i18n::Lang lang, long long n)
{
    using i18n::Lang;
    constexpr int one = 0, few = 1, many = 2;
    const long long mod10 = n % 10, mod100 = n % 100;
    // The last digit decides, except for 12 to 14: 3 and 22 are few, 13 is not.
    const bool slavicFew = mod10 >= 2 && mod10 <= 4 && ! (mod100 >= 12 && mod100 <= 14);

    switch (lang)
    {
        case Lang::ru:
        case Lang::uk:
            // Here 1, 21 and 101 take the singular form, 11 does not; 25 is many.
            if (mod10 == 1 && mod100 != 11)
                return one;
            return slavicFew ? few : many;
        case Lang::cs:
            if (n == 1)
                return one;
            // The number itself counts, not its last digit, so 22 is many.
            return n >= 2 && n <= 4 ? few : many;
        case Lang::pl:
            if (n == 1)
                return one;
            // Only 1 itself is singular: 21 is many, while 22 is few.
            return slavicFew ? few : many;
        case Lang::fr:
            // Zero goes with the singular form.
            return n == 0 || n == 1 ? one : many;
        case Lang::ro:
            if (n == 1)
                return one;
            // Few covers 0, 2 to 19 and, by the last two digits, 101 to 119; 20 and 100 are many.
            return n == 0 || (mod100 >= 1 && mod100 <= 19) ? few : many;
        default:
            return n == 1 ? one : many;
    }
}

juce::String verdictSaid (orvello::Verdict const& verdict, VerdictSaid const& keys)
{
    auto& book = i18n::Phrasebook::shared();
    const double g = verdict.gain;
    // How far below the target the track stays. With a target of -14, played at -16 after a gain
    // of 1.0, a track held back by its peaks is said to rise by 1.0 and to stay 2.0 short.
    const double q = verdict.target - verdict.played;

    switch (verdict.upward)
    {
        case Upward::notNeeded:
            return g <= -0.05 ? book.textWith (keys.down, oneDecimal (-g)) : book.text (keys.asIs);
        case Upward::full:
            return book.textWith (keys.up, oneDecimal (g));
        // A gain under 0.05 would read as "up by 0.0", so the phrase for no room, which names just
        // the remaining gap, is used.
        case Upward::partlyByPeaks:
            return g < 0.05 ? book.textWith (keys.noRoom, oneDecimal (q))
                            : book.textWith (keys.peaksStop, oneDecimal (g), oneDecimal (q));
        case Upward::withLimiter:
            return book.textWith (keys.withLimiter, oneDecimal (g));
        case Upward::never:
            return book.textWith (keys.never, oneDecimal (q));
        case Upward::unknown:
            return book.textWith (keys.unknown, oneDecimal (q));
    }
    return {};
}

juce::String unmasteredSaid (orvello::LoudnessReport const& report)
{
    auto& book = i18n::Phrasebook::shared();
    // The fallback keeps reading the optionals defined even if a sign came without its reading.
    constexpr double none = std::numeric_limits<double>::quiet_NaN();

    switch (orvello::unmasteredSign (report))
    {
        case UnmasteredSign::quiet:
            return book.textWith ("unmasteredQuiet", oneDecimal (report.integrated.value_or (none)));
        case UnmasteredSign::peaksOver:
            return book.textWith ("unmasteredPeaks", oneDecimal (report.truePeak.value_or (none)));
        case UnmasteredSign::clipped:
        {
            static constexpr const char* keys[] = { "unmasteredClippedOne", "unmasteredClippedFew",
                                                    "unmasteredClippedMany" };
            const int n = report.clipRuns;
            return book.textWith (keys[pluralFormOf (book.language(), n)], n);
        }
        case UnmasteredSign::none:
            break;
    }
    return {};
}

juce::String noVerdictSaid (orvello::LoudnessReport const& report)
{
    // The reason stays empty when an integrated loudness exists. Otherwise a track under 0.4
    // seconds is called too short and a longer one silent.
    juce::String because;
    if (! report.integrated.has_value())
        because = i18n::Phrasebook::shared().text (report.seconds < 0.4 ? "noVerdictShort" : "noVerdictSilent");
    return i18n::textWith ("nothingToJudge", because);
}

// The saver's closure refers to the host component itself, so the host must live as long as the
// saver can ask for it.
Sharing::Sharing (TrackModel& trackModel, juce::Component& pictured, korvane::appkit::ProductCard const& productCard,
                  ConfirmDialog& dialog, juce::Component& host)
    : model (trackModel), snapshotOf (pictured), card (productCard), saver (dialog, [&host]() -> juce::Component& { return host; })
{
}

// Pending menu callbacks hold a weak pointer to this flag. Either the expired pointer or the false
// value keeps them from calling run() on a destroyed object.
Sharing::~Sharing() { *alive = false; }

juce::PopupMenu Sharing::shareMenu() const
{
    auto& book = i18n::Phrasebook::shared();
    // Without a track the items stay visible but disabled.
    const bool any = model.track().has_value();

    juce::PopupMenu menu;
    // The enum's values serve as item ids and are cast back in showMenu(). A dismissed menu
    // reports 0, so no item may have that value.
    menu.addItem (static_cast<int> (ReportItem::copyText), book.text ("copyReportAsText"), any);
    menu.addSeparator();
    menu.addItem (static_cast<int> (ReportItem::toml), book.text ("saveReportAsTomlItem"), any);
    menu.addItem (static_cast<int> (ReportItem::json), book.text ("saveReportAsJsonItem"), any);
    menu.addItem (static_cast<int> (ReportItem::picture), book.text ("savePictureItem"), any);
    return menu;
}

void Sharing::showMenu (juce::Component& at, juce::LookAndFeel* look)
{
    auto menu = shareMenu();
    menu.setLookAndFeel (look);
    popups::show (menu, juce::PopupMenu::Options().withTargetComponent (&at),
                  [this, alive = std::weak_ptr<bool> (alive)] (int chosen) {
                      const auto living = alive.lock();
                      if (living != nullptr && *living && chosen != 0)
                          run (static_cast<ReportItem> (chosen));
                  });
}

void Sharing::run (ReportItem item)
{
    // Checked again although the menu disables its items: the menu is asynchronous, and the track
    // may have gone by the time of the choice.
    if (! model.track().has_value())
        return;

    if (item == ReportItem::copyText)
    {
        juce::SystemClipboard::copyTextToClipboard (utf8 (orvello::textOf (shared(), stampNow(), reportWords())));
        return;
    }

    struct Save
    {
        ReportItem item;
        const char* title;
        const char* extension;
    };
    static constexpr Save saves[] = { { ReportItem::toml, "saveReportAsTomlTitle", ".toml" },
                                      { ReportItem::json, "saveReportAsJsonTitle", ".json" },
                                      { ReportItem::picture, "savePictureTitle", ".png" } };

    auto& book = i18n::Phrasebook::shared();
    // An item without a row in the table does nothing. The writer is built as an argument, so the
    // report or picture is fixed before save() begins.
    for (const auto& save : saves)
        if (save.item == item)
            saver.save (book.text (save.title), suggested (save.extension), juce::String ("*") + save.extension,
                        book.text ("notSaved"), writer (item));
}

orvello::ReportStamp Sharing::stampNow() const
{
    AppFace named;
    named.card = card;
    return { named.nameOf() + " " + kShellVersion, juce::Time::getCurrentTime().toISO8601 (true).toStdString() };
}

orvello::Measured Sharing::shared() const
{
    if (! model.track().has_value())
        return {};
    // A copy, because the model's track must keep its full path: suggested() takes the folder from
    // it.
    orvello::Measured copy = *model.track();
    copy.file = fileNameOf (copy.file).toStdString();
    return copy;
}

orvello::ReportWords Sharing::reportWords()
{
    orvello::ReportWords words;
    words.integrated = said ("readingIntegrated");
    words.truePeak = said ("readingTruePeak");
    words.lra = said ("readingLra");
    words.shortTermMax = said ("readingShortTermMax");
    words.momentaryMax = said ("readingMomentaryMax");
    words.plr = said ("readingPlr");
    words.finishesIt = said ("vantrelFinishesIt");

    // The callbacks capture nothing and look their phrases up when called, so they remain usable
    // after this function returns. The words above are fixed now; these follow the language at the
    // time of the call.
    words.channelWords = [] (int n) {
        if (n == 1)
            return said ("mono");
        if (n == 2)
            return said ("stereo");
        return i18n::Phrasebook::shared().textWith ("channelCount", n).toStdString();
    };
    words.noVerdict = [] (orvello::LoudnessReport const& report) { return noVerdictSaid (report).toStdString(); };
    words.whatItDoes = [] (orvello::Verdict const& verdict) {
        return verdictSaid (verdict, VerdictSaid::kWithinASentence).toStdString();
    };
    words.unmastered = [] (orvello::LoudnessReport const& report) { return unmasteredSaid (report).toStdString(); };
    return words;
}

juce::File Sharing::suggested (juce::String const& extension) const
{
    if (! model.track().has_value())
        return {};
    // Uses the model's full path rather than shared(), so the suggestion lies in the track's own
    // folder. "Song.wav" passes "Song" to the name phrase, and the extension, dot included, is
    // added after it.
    const juce::File file (utf8 (model.track()->file));
    return file.getParentDirectory().getChildFile (
        i18n::textWith ("reportFileName", file.getFileNameWithoutExtension()) + extension);
}

FileSaver::Writer Sharing::writer (ReportItem item) const
{
    switch (item)
    {
        case ReportItem::toml:
        {
            const auto text = orvello::tomlOf (shared(), stampNow());
            return [text] (juce::File const& file) { return writeText (file, text); };
        }
        case ReportItem::json:
        {
            const auto stamp = stampNow();
            juce::var object = orvello::json::trackJson (shared());
            // The stamp is not part of trackJson()'s input, so its two fields are added to the
            // object afterwards; a result that is no object is written without them.
            if (auto* fields = object.getDynamicObject())
            {
                fields->setProperty ("app", utf8 (stamp.heading));
                fields->setProperty ("measured", utf8 (stamp.measuredAt));
            }
            const auto text = orvello::json::pretty (object) + "\n";
            return [text] (juce::File const& file) { return writeText (file, text); };
        }
        case ReportItem::picture:
        {
            // Drawn at twice the size: an area of 600 by 400 gives a picture of 1200 by 800
            // pixels. It is taken now, so later changes on screen do not reach the file.
            const auto image = snapshotOf.createComponentSnapshot (snapshotOf.getLocalBounds(), true, 2.0f);
            juce::MemoryBlock png;
            // An empty area has no picture: the PNG encoder would abort on it.
            if (image.isValid())
            {
                // The stream has to be destroyed before the block is captured, because only then
                // is the block trimmed to the bytes written.
                juce::MemoryOutputStream out (png, false);
                juce::PNGImageFormat().writeImageToStream (image, out);
            }
            return [png] (juce::File const& file) { return writePng (file, png); };
        }
        case ReportItem::copyText:
        case ReportItem::none:
            break;
    }
    // An empty writer for the items that save no file. run() does not ask for one: it handles
    // copying earlier and has no row for none.
    return {};
}

} // namespace orvello::meter
