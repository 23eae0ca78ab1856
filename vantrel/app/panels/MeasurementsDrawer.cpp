/*
 * Shows the readings of the desk's active block, or of the original, as a list with a text reader
 * below it. refresh() gathers the title, rows, notes, damage and log into members, and painting,
 * the reader and the copied text work from those. Changes of the desk or the track lead back to
 * refresh(), which also sets visibility and layout. paint() records the row and damage bar
 * rectangles that the mouse handlers and the tooltip use, so hits follow the last painted state.
 * The selection is an index, and rows.size() stands for the log.
 */
#include "vantrel/app/panels/MeasurementsDrawer.h"

#include "measure/NumberText.h"
#include "measure/picture/Theme.h"
#include "meter/i18n/Phrasebook.h"
#include "meter/view/Popups.h"
#include "vantrel/app/blocks/BlockColumn.h"
#include "vantrel/app/blocks/DamageBar.h"
#include "vantrel/app/panels/TargetLook.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvello::vantrel
{
namespace
{
namespace theme = meter::theme;

constexpr std::uint32_t kPillInk = 0xff4a3d78;
// Lies well apart from 1 to 4, which chosen() casts straight to meter::ReportItem.
constexpr int kMenuRows = 100;

juce::String phrase(std::string_view key) { return i18n::Phrasebook::shared().text(key); }

juce::String utf8(std::string const& s) { return juce::String::fromUTF8(s.c_str()); }

/** " · " */
juce::String dot() { return juce::String::fromUTF8(" \xc2\xb7 "); }

/** The phrase keys of the reading ids 1 to 21. */
constexpr std::array<char const*, 21> kRowKeys{
    "readingTarget",         "readingCeiling",      "readingDevices",       "readingFormat",
    "readingIntegrated",     "readingTruePeak",     "readingLra",           "readingPlr",
    "readingGain",           "readingShape",        "readingLimiter",       "readingImpact",
    "readingDamage",         "readingShortTermMax", "readingMomentaryMax",  "readingCurveLimiter",
    "readingCurveCut",       "readingCurveGlue",    "readingCurveSaturation", "readingCurveStop",
    "readingPumping"};

// The label stays empty because rowName() finds the name from the id. The help phrase goes into
// the note, which the reader shows when the row is selected.
Reading sourceRow(ReadingId id, juce::String const& value, char const* help)
{
    return {{}, value.toStdString(), phrase(help).toStdString(), id};
}
} // namespace

MeasurementsDrawer::MeasurementsDrawer(Desk& d, meter::TrackModel& t, Downloads& offers)
    : desk(d), track(t), downloads(offers), downloadPill({}, juce::Colour(kPillInk), meter::Pill::download),
      copyPill({}, juce::Colour(kPillInk), meter::Pill::copy)
{
    viewer.setMultiLine(true, true);
    viewer.setReadOnly(true);
    viewer.setCaretVisible(false);
    viewer.setScrollbarsShown(true);
    viewer.setFont(theme::font(14.0f, 0));
    viewer.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000));
    viewer.setColour(juce::TextEditor::outlineColourId, juce::Colour(0x00000000));
    viewer.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colour(0x00000000));
    viewer.setColour(juce::TextEditor::textColourId, theme::kText);
    // Added hidden, like the two pills below; refresh() shows all three when the drawer is open.
    addChildComponent(viewer);

    // The active number is read at the click and not when the handler is set, so the offer follows
    // the block shown at that moment.
    downloadPill.onClick = [this] { downloads.show(desk.active, downloadPill.getScreenBounds()); };
    copyPill.onClick = [this] { showCopyMenu(); };
    addChildComponent(downloadPill);
    addChildComponent(copyPill);

    words.tip(downloadPill, "downloadMasterTip");
    words.tip(copyPill, "copyMenuTip");
    // Title and values are stored as finished text, so a change of wording needs them gathered
    // again; a repaint alone would show the old words.
    words.add([this] { refresh(); });

    desk.listeners.add(this);
    track.addListener(this);
    refresh();
}

MeasurementsDrawer::~MeasurementsDrawer()
{
    // Both sources hold a pointer to this drawer, so both must let go of it before its members are
    // destroyed.
    track.removeListener(this);
    desk.listeners.remove(this);
}

juce::String MeasurementsDrawer::shownName(Master const& m) const
{
    return preciseName(shownTargetName(m.targetKey, m.targetName), m.fitOf != 0);
}

juce::String MeasurementsDrawer::rowName(Reading const& row)
{
    auto const id = static_cast<int>(row.id);
    // The table starts at id 1, hence the shift by one. A row whose id lies outside 1 to 21 shows
    // the label stored with it.
    if (id >= 1 && id <= 21)
        return phrase(kRowKeys[static_cast<size_t>(id - 1)]);
    return utf8(row.label);
}

juce::String MeasurementsDrawer::amountWithUnit(std::optional<double> v, juce::String const& unit)
{
    if (!v.has_value() || !std::isfinite(*v))
        return phrase("notAvailable");
    // The magnitude is rounded before the sign is put back, so -0.04 reads "0.0" without a minus,
    // while -14.23 becomes a minus sign and "14.2". Missing and non-finite values have already
    // been turned into words above.
    auto text = juce::String(std::abs(*v), 1);
    if (*v < 0 && text != "0.0")
        text = minusSign() + text;
    return unit.isEmpty() ? text : text + " " + unit;
}

juce::String MeasurementsDrawer::formatWords(int bits, bool floating, int channels, double sampleRate)
{
    auto& book = i18n::Phrasebook::shared();
    auto text = juce::String(kilohertz(sampleRate)) + dot();
    // A depth below 1 means it is unknown, and the part is left out with its dot. sourceRows()
    // relies on this by passing 0.
    if (bits >= 1)
        text << (floating ? phrase("floatDepth") : book.textWith("bitDepth", bits)) << dot();
    if (channels == 2)
        return text + phrase("stereo");
    if (channels == 1)
        return text + phrase("mono");
    return text + book.textWith("channelCount", channels);
}

std::vector<Reading> MeasurementsDrawer::sourceRows(LoudnessReport const& r)
{
    return {
        sourceRow(ReadingId::integrated, amountWithUnit(r.integrated, "LUFS"), "readingIntegratedHelp"),
        sourceRow(ReadingId::truePeak, amountWithUnit(r.truePeak, "dBTP"), "readingTruePeakHelp"),
        sourceRow(ReadingId::lra, amountWithUnit(r.lra, "LU"), "readingLraHelp"),
        sourceRow(ReadingId::plr, amountWithUnit(r.plr, "dB"), "readingPlrHelp"),
        sourceRow(ReadingId::shortTermMax, amountWithUnit(r.shortTermMax, "LUFS"), "readingShortTermMaxHelp"),
        sourceRow(ReadingId::momentaryMax, amountWithUnit(r.momentaryMax, "LUFS"), "readingMomentaryMaxHelp"),
        sourceRow(ReadingId::format, formatWords(0, false, r.channels, r.sampleRate), "readingFormatHelp"),
    };
}

juce::String MeasurementsDrawer::logTime(double seconds)
{
    // Rounding to whole tenths comes before the split into minutes, so 59.96 s becomes 600 tenths
    // and reads "1:00.0", not "0:60.0". 65.25 s gives 653 tenths and "1:05.3", with the seconds
    // padded to four characters. Negative, infinite and NaN times read "0:00.0".
    auto const tenths = std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(std::floor(seconds * 10.0 + 0.5)) : 0LL;
    auto const m = tenths / 600;
    auto const rest = static_cast<double>(tenths - m * 600) / 10.0;
    return juce::String(m) + ":" + juce::String(rest, 1).paddedLeft('0', 4);
}

void MeasurementsDrawer::refresh()
{
    rows.clear();
    notes.clear();
    log.clear();
    // The selection is left out of this reset on purpose of the reader: a refresh of the same
    // block keeps the chosen row open, and only activeChanged() clears it.
    damageRow = -1;
    grade = DamageGrade::none;
    score.reset();

    int const n = desk.active;
    // Number 0 is the original. A number the desk cannot find also ends in the original's branch
    // below.
    Master const* m = n != 0 ? desk.find(n) : nullptr;
    if (m != nullptr)
    {
        title = "#" + juce::String(n) + dot() + shownName(*m);
        titleInk = targetInk(m->targetKey);
        if (m->facts.has_value())
        {
            // Names, the target, the format, the impact still being measured and the damage grade
            // are said in the desk's language of now; every other value, help and log line shows
            // as it was made, which is also how the project keeps it.
            auto const& facts = *m->facts;
            rows = facts.readings;
            for (auto& row : rows)
            {
                // Two kinds of note meet here: this one is the short text painted under the value
                // and kept in notes, while row.note stays the longer text for the reader.
                auto [value, note] = valueAndNote(row);
                row.value = value;
                notes.push_back(note);
            }
            // The count comes from the master's own measurement, or from the track until there is
            // one. If it stays 0, the format row keeps the text stored with the facts.
            int channels = 0;
            if (m->measured.has_value())
                channels = m->measured->report.channels;
            else if (track.track().has_value())
                channels = track.track()->report.channels;

            for (auto& row : rows)
            {
                if (row.id == ReadingId::target)
                    row.value = shownTargetName(m->targetKey, row.value).toStdString();
                else if (row.id == ReadingId::format && facts.sampleRate > 0 && channels > 0)
                    row.value = formatWords(facts.bitDepth, facts.bitDepth == 32, channels, facts.sampleRate).toStdString();
                else if (row.id == ReadingId::impact && !m->settled)
                    row.value = phrase("beingMeasured").toStdString();
            }

            Reading damage{{}, phrase("beingGraded").toStdString(), phrase("readingDamageHelp").toStdString(),
                           ReadingId::damage};
            if (m->damageRow.has_value())
            {
                // Without a damage row the text stays at "being graded". With one, a known grade
                // is worded afresh in the current language, and a row without a grade shows its
                // stored value.
                damage.value = m->damage != DamageGrade::none ? gradeWords(m->damage).toStdString() : m->damageRow->value;
                damage.note = m->damageRow->note;
            }
            rows.push_back(damage);
            notes.emplace_back();
            // Taken after the push, so it is the index of the damage row itself. paint() uses it
            // to draw a bar there instead of a value.
            damageRow = static_cast<int>(rows.size()) - 1;
            grade = m->damage;
            score = m->damageScore;
            log = facts.log;
        }
        else if (m->measured.has_value())
            rows = sourceRows(m->measured->report);
    }
    else
    {
        title = phrase("original");
        titleInk.reset();
        if (track.track().has_value())
            rows = sourceRows(track.track()->report);
    }
    // The source rows bring no notes, yet paint() reads notes[i] for each row without a check, so
    // both lists must leave here equally long.
    notes.resize(rows.size());

    bool const shown = open();
    downloadPill.setVisible(shown);
    copyPill.setVisible(shown);
    viewer.setVisible(shown);
    // The original has no master behind it, so its download pill stays disabled.
    downloadPill.setEnabled(m != nullptr && m->state == MasterState::done && m->measured.has_value());

    showText();
    // The split between list and reader depends on the number of rows, notes and the log, so the
    // layout has to follow the gathering above even when the size is unchanged.
    resized();
    repaint();
}

void MeasurementsDrawer::showText()
{
    juce::String text;
    auto const count = static_cast<int>(rows.size());
    // With 14 rows, 0 to 13 select a row and 14 selects the log. With -1, an index past that, or
    // 14 while the log is empty, the reader shows the prompt.
    if (selected >= 0 && selected < count)
    {
        auto const& row = rows[static_cast<size_t>(selected)];
        text = rowName(row) + "\n\n" + utf8(row.note);
    }
    else if (selected == count && !log.empty())
    {
        for (auto const& line : log)
            text << logTime(line.seconds) << " " << utf8(line.text) << "\n";
    }
    else
        text = phrase("clickRowToRead");
    // The false keeps the editor from sending a text change message for text set by the program.
    viewer.setText(text, false);
}

void MeasurementsDrawer::showLog()
{
    selected = static_cast<int>(rows.size());
    showText();
    repaint();
}

juce::String MeasurementsDrawer::allRows() const
{
    juce::String text;
    auto const* m = desk.active != 0 ? desk.find(desk.active) : nullptr;
    if (m != nullptr)
        text << i18n::Phrasebook::shared().textWith("masterNumbered", desk.active, shownName(*m)) << "\n";
    else
        text << phrase("original") << "\n";
    for (size_t i = 0; i < rows.size(); ++i)
    {
        text << rowName(rows[i]) << ": " << utf8(rows[i].value);
        // Gives lines such as "name: value · note", and ends after the value when there is no
        // note.
        if (i < notes.size() && !notes[i].empty())
            text << dot() << utf8(notes[i]);
        text << "\n";
    }
    return text;
}

juce::PopupMenu MeasurementsDrawer::copyMenu() const
{
    juce::PopupMenu menu;
    menu.setLookAndFeel(menuLook);
    bool const measured = track.track().has_value();
    menu.addSectionHeader(title);
    menu.addItem(kMenuRows, phrase("copyMeasurementsTip"), !rows.empty());
    menu.addSeparator();
    menu.addSectionHeader(phrase("originalReport"));
    menu.addItem(1, phrase("copyReportAsText"), measured);
    menu.addSeparator();
    menu.addItem(2, phrase("saveReportAsTomlItem"), measured);
    menu.addItem(3, phrase("saveReportAsJsonItem"), measured);
    menu.addItem(4, phrase("savePictureItem"), measured);
    return menu;
}

void MeasurementsDrawer::chosen(int result)
{
    // A menu dismissed without a choice answers 0, which matches neither branch, so nothing
    // happens.
    if (result == kMenuRows)
    {
        if (copyText)
            copyText(allRows());
    }
    else if (result >= 1 && result <= 4)
    {
        if (onReport)
            onReport(static_cast<meter::ReportItem>(result));
    }
}

std::function<void(int)> MeasurementsDrawer::answerTo(MeasurementsDrawer& drawer)
{
    // The menu may answer after the drawer has been deleted. The safe pointer is null by then and
    // the answer is dropped.
    return [weak = juce::Component::SafePointer<MeasurementsDrawer>(&drawer)](int result) {
        if (auto* d = weak.getComponent())
            d->chosen(result);
    };
}

void MeasurementsDrawer::showCopyMenu()
{
    auto menu = copyMenu();
    popups::show(menu, juce::PopupMenu::Options().withTargetComponent(&copyPill), answerTo(*this));
}

int MeasurementsDrawer::rowCount() const { return static_cast<int>(rows.size()) + (log.empty() ? 0 : 1); }

int MeasurementsDrawer::extraLines() const
{
    // Each note takes a second line, and so does the damage bar. The damage row's own entry in
    // notes is empty, so it is not counted twice.
    auto const withNotes = std::count_if(notes.begin(), notes.end(), [](auto const& n) { return !n.empty(); });
    return static_cast<int>(withNotes) + (damageRow >= 0 ? 1 : 0);
}

float MeasurementsDrawer::rowHeight() const
{
    // Without rows there are no lines to divide by.
    if (rowCount() == 0)
        return 34.0f;
    auto const lines = static_cast<float>(rowCount() + extraLines());
    // The header band, the list's padding and 120 px for the reader are set aside, and the lines
    // share the rest. At a height of 640 with 16 lines that is (640 - 192) / 16 = 28 px. At the
    // lower limit of 20 px a long list starts to eat into the reader's share instead.
    return juce::jlimit(20.0f, 34.0f, (static_cast<float>(getHeight()) - 56.0f - 16.0f - 120.0f) / lines);
}

float MeasurementsDrawer::listHeight() const { return rowHeight() * static_cast<float>(rowCount() + extraLines()); }

juce::String MeasurementsDrawer::tipAt(juce::Point<float> p) const
{
    if (damageBarArea.contains(p))
        return DamageBar::tip(grade, score);
    return {};
}

juce::String MeasurementsDrawer::getTooltip() { return tipAt(getMouseXYRelative().toFloat()); }

void MeasurementsDrawer::resized()
{
    if (!open())
        return;
    int const w = getWidth(), h = getHeight();
    int const inner = std::max(w - 32, 0);
    int const band = std::min(h, 56);
    int const top = (band - 36) / 2;

    // Widths are handed out from the right, so a narrow drawer shortens the title first. At a
    // width of 320 the copy pill lands at 268, the download pill at 224, and the title gets 200 px
    // from 16 on.
    int remaining = inner;
    int const copyWidth = std::min(remaining, 36);
    remaining -= copyWidth;
    copyPill.setBounds(16 + remaining, top, copyWidth, 36);
    int const gap = std::min(remaining, 8);
    remaining -= gap;
    int const downloadWidth = std::min(remaining, 36);
    remaining -= downloadWidth;
    downloadPill.setBounds(16 + remaining, top, downloadWidth, 36);
    titleArea = {16, top, std::max(remaining - 8, 0), 36};

    // The cap keeps the list within the drawer. When it fills everything below the band, the
    // reader's height falls to 0.
    int const list = std::min(h - band, juce::roundToInt(listHeight()) + 16);
    viewer.setBounds(16, band + list + 4, inner, std::max(h - band - list - 8, 0));
}

void MeasurementsDrawer::paint(juce::Graphics& g)
{
    // Emptied before the check for a closed drawer, so a closed one leaves no rows to hit and no
    // damage tooltip from its last open state.
    rowAreas.clear();
    damageBarArea = {};
    auto const w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());

    if (!open())
    {
        g.setColour(theme::kPanel);
        g.fillRoundedRectangle({2.0f, 6.0f, w - 4.0f, h - 12.0f}, 8.0f);
        g.setColour(theme::kEdge);
        g.drawRoundedRectangle({2.5f, 6.5f, w - 5.0f, h - 13.0f}, 8.0f, 1.0f);
        auto const centre = getLocalBounds().toFloat().getCentre();
        juce::Graphics::ScopedSaveState saved(g);
        // The label is laid out as a flat 160 by 20 box and turned a quarter about the drawer's
        // centre, so it reads along the narrow strip. The saved state undoes the turn.
        g.addTransform(juce::AffineTransform::rotation(juce::MathConstants<float>::halfPi, centre.x, centre.y));
        g.setColour(theme::kMuted);
        g.setFont(theme::font(13.0f, 0));
        g.drawText(phrase("measurementsTab"), juce::Rectangle<float>(160.0f, 20.0f).withCentre(centre),
                   juce::Justification::centred, false);
        return;
    }

    g.setColour(theme::kPanel);
    g.fillRoundedRectangle({4.0f, 4.0f, w - 8.0f, h - 8.0f}, 12.0f);
    g.setColour(theme::kEdge);
    g.drawRoundedRectangle({4.5f, 4.5f, w - 9.0f, h - 9.0f}, 12.0f, 1.0f);

    auto const t = titleArea.toFloat();
    g.setColour(BlockColumn::stripeInk(titleInk, true));
    g.fillRect(juce::Rectangle<float>(t.getX(), t.getCentreY() - 10.0f, 3.0f, 20.0f));
    g.setColour(theme::kText);
    g.setFont(theme::font(15.5f, 0));
    g.drawText(title, t.withTrimmedLeft(12.0f), juce::Justification::centredLeft, true);

    auto area = juce::Rectangle<float>(16.0f, 62.0f, w - 32.0f, h - 62.0f);
    float const line = rowHeight();
    // Each paintRow() call cuts its strip off the top of area and appends it to rowAreas, so the
    // rows must be painted in order, with the log last, for a clicked index to match the
    // selection.
    for (size_t i = 0; i < rows.size(); ++i)
        paintRow(g, area, line, rowName(rows[i]), theme::withMinusSigns(rows[i].value.c_str()),
                 theme::withMinusSigns(notes[i].c_str()), static_cast<int>(i) == selected,
                 static_cast<int>(i) == damageRow);
    if (!log.empty())
        paintRow(g, area, line, phrase("log"), {}, {}, selected == static_cast<int>(rows.size()), false);
}

void MeasurementsDrawer::paintRow(juce::Graphics& g, juce::Rectangle<float>& area, float line, juce::String const& name,
                                  juce::String const& value, juce::String const& note, bool isSelected, bool isDamage)
{
    // Doubling must follow the same cases as extraLines(), or the painted list and the height
    // reserved for it would drift apart. A row that no longer fits is cut to what remains but
    // still recorded, which keeps later indices right.
    float const wanted = isDamage || note.isNotEmpty() ? 2.0f * line : line;
    auto const r = area.removeFromTop(std::min(wanted, area.getHeight()));
    rowAreas.push_back(r);
    float const x = r.getX(), y = r.getY(), width = r.getWidth(), height = r.getHeight();

    if (isSelected)
    {
        g.setColour(theme::kAccent.withAlpha(0.22f));
        g.fillRect(r);
        g.setColour(theme::kAccent);
        g.fillRect(x, y, 3.0f, height);
    }
    g.setColour(theme::kEdge.withAlpha(0.8f));
    g.fillRect(x, y + height - 1.0f, width, 1.0f);

    g.setColour(theme::kMuted.brighter(0.2f));
    g.setFont(theme::font(14.5f, 0));
    g.drawText(name, juce::Rectangle<float>(x + 10.0f, y, width - 10.0f, line), juce::Justification::centredLeft, false);

    if (isDamage)
    {
        float const s = std::max(height - line, 0.0f);
        // The bar keeps a little air in the second line: a 34 px line gives a 24 px bar, a 20 px
        // line one of 16 px.
        float const b = std::min(s - 4.0f, 24.0f);
        damageBarArea = {x + 10.0f, y + line + (s - b) / 2.0f - 2.0f, std::max(width - 18.0f, 0.0f), b};
        DamageBar::paint(g, damageBarArea, grade, score, value);
        return;
    }

    g.setColour(theme::kText);
    g.setFont(theme::font(14.5f, 1));
    g.drawText(value, juce::Rectangle<float>(x, y, width - 8.0f, line), juce::Justification::centredRight, false);
    if (note.isNotEmpty())
    {
        g.setColour(theme::kMuted.brighter(0.2f));
        g.setFont(theme::font(13.0f, 0));
        g.drawText(note, juce::Rectangle<float>(x + 10.0f, y + line - 2.0f, width - 18.0f, height - line),
                   juce::Justification::centredRight, true);
    }
}

void MeasurementsDrawer::mouseMove(juce::MouseEvent const& e)
{
    auto const p = e.position;
    bool const overRow = std::any_of(rowAreas.begin(), rowAreas.end(), [p](auto const& r) { return r.contains(p); });
    // A closed drawer shows the hand everywhere because a click anywhere on it opens it.
    setMouseCursor(!open() || overRow ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void MeasurementsDrawer::mouseUp(juce::MouseEvent const& e)
{
    if (!e.mouseWasClicked())
        return;
    if (!open())
    {
        // The opening click does only that; it selects no row.
        desk.setDrawer(true);
        return;
    }
    for (size_t i = 0; i < rowAreas.size(); ++i)
        if (rowAreas[i].contains(e.position))
        {
            selected = static_cast<int>(i);
            showText();
            repaint();
            return;
        }
}

void MeasurementsDrawer::mastersChanged() { refresh(); }

void MeasurementsDrawer::masterMoved(int number)
{
    // Only the active block is on show, so news of other masters needs no work here.
    if (number == desk.active)
        refresh();
}

void MeasurementsDrawer::activeChanged()
{
    // Cleared before the refresh, which refills the reader from the selection; otherwise the new
    // block would open on the old block's row.
    selected = -1;
    refresh();
}

// A plain repaint would not do, since refresh() also decides from open() whether the pills and the
// reader are visible.
void MeasurementsDrawer::viewChanged() { refresh(); }

void MeasurementsDrawer::trackChanged() { refresh(); }

} // namespace orvello::vantrel
