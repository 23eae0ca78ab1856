/*
 * Supplies what tests of the project store need: a folder on disk, a master and a measurement with
 * known contents, and comparisons that tell whether they came back unchanged. A test makes the
 * place first, since the master writes its file into that folder, then stores the values, reads
 * them back and hands both sides to the comparisons. Numbers are compared exactly, without a
 * tolerance. The query helpers look into the database directly, past the store's own reading code.
 */
#include "vantrel/app/tests/StoreFixtures.h"

#include "measure/ServiceCatalog.h"
#include "vantrel/app/ProjectFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>

namespace orvello::vantrel::testing
{

// The name picks the folder, so two places of one name alive together would share it, and the
// first to die would delete it for both.
ProjectPlace::ProjectPlace(const std::string& name) : folder(ProjectFolder::root().getChildFile(juce::String::fromUTF8(name.c_str())))
{
    // Clears what an interrupted run may have left behind, so that the test starts with an empty
    // folder.
    folder.deleteRecursively();
    folder.createDirectory();
}

ProjectPlace::~ProjectPlace()
{
    folder.deleteRecursively();
}

juce::File ProjectPlace::file(const std::string& name, int bytes) const
{
    const juce::File made = folder.getChildFile(juce::String::fromUTF8(name.c_str()));
    // The block is filled with zeros. The count must not be negative, since the cast would turn it
    // into a huge size.
    juce::MemoryBlock block(static_cast<std::size_t>(bytes), true);
    made.replaceWithData(block.getData(), block.getSize());
    return made;
}

// Gives each optional part a value, so that a part lost on the way shows up in expectSameMaster.
// Values such as -9.75, 8.625 and 0.375 have exact binary forms, so the exact comparison does not
// trip over rounding.
Master fullMaster(int number, const juce::File& folder)
{
    Master master;
    master.number = number;
    master.targetKey = "curve4Dense";
    // The quote, semicolon and comment mark would break a statement that had the text pasted into
    // it; the name comes back whole only when it is passed as a value or quoted properly.
    master.targetName = "Dense '); DROP TABLE masters; --";
    master.file = folder.getChildFile("#" + juce::String(number) + " Dense.wav");
    // Puts a real file at the path; its content is plain text, so it serves tests that need the
    // file to exist, not ones that decode it.
    master.file.replaceWithText("not really audio");
    master.hidden = true;
    master.wave = false;
    master.settled = true;
    master.damage = DamageGrade::slightlyAnnoying;
    master.damageScore = DamageScore{-1.25, 0.125};
    master.damageRow = Reading{englishReadingName(ReadingId::damage), "slight", "help.damage", ReadingId::damage};
    master.character = Character::warm;
    master.own = TargetNumbers{-12.5, -1.5};
    master.fitOf = 7;

    MasterResult facts;
    // The facts repeat the master's own key and name, so both copies have to come back, awkward
    // characters included.
    facts.targetKey = master.targetKey;
    facts.targetName = master.targetName;
    facts.targetLufs = -9.5;
    facts.ceilingDbtp = -1.0;
    facts.sampleRate = 48000;
    facts.bitDepth = 24;
    facts.integratedLufs = -9.75;
    facts.truePeakDbtp = -1.125;
    facts.lraLu = 5.5;
    facts.plrDb = 8.625;
    facts.gainAppliedDb = 3.25;
    facts.devicesUsed = 3;
    facts.devicesOffered = 4;
    facts.regrownPeaksDb = 0.375;
    facts.rule4 = Rule4Take{2.5, -11.0, -8.25, true};
    // The value carries a quote and a comment mark and the note a line break, so these columns are
    // tried with awkward text as well.
    for (const ReadingId id : {ReadingId::target, ReadingId::ceiling, ReadingId::integrated})
        facts.readings.push_back(Reading{englishReadingName(id), "value of " + englishReadingName(id) + " '; --",
                                         "line one\nline two", id});
    facts.log = {LogLine{0.5, "started"}, LogLine{12.25, "a line with 'quotes' and \"more\""}};
    // The devices stand in alphabetical order here and in the takes below. expectSameMaster
    // compares by index, so another order would fail although nothing was lost.
    for (const char* device : {"cutPeaks", "glue", "limiter", "saturation"})
        facts.gainTraces.push_back(GainTrace{device, 0.01, {0.0f, -0.5f, -1.25f, -3.0f}});
    facts.deviceTakes = {DeviceTake{"cutPeaks", 0.25}, DeviceTake{"glue", 1.5}, DeviceTake{"limiter", 2.0},
                         DeviceTake{"saturation", 0.0}};
    master.facts = std::move(facts);
    return master;
}

// Fills the report by formula, so two calls with the same arguments give equal reports. With 250
// columns the length is 2.5 s; the hops set only the length of the two curves and do not change
// the seconds. Zero for either count leaves its lists empty.
Measured measurement(const std::string& path, int columns, int hops)
{
    Measured measured;
    measured.file = path;
    LoudnessReport& report = measured.report;
    report.sampleRate = 44100;
    report.channels = 2;
    report.seconds = columns * 0.01;
    report.integrated = -11.5;
    report.truePeak = -0.75;
    report.lra = 6.25;
    report.shortTermMax = -8.5;
    report.momentaryMax = -6.0;
    report.plr = 10.75;
    report.waveColumnSeconds = 0.01;
    report.damaged = true;
    report.clipRuns = 3;
    for (int i = 0; i < columns; ++i)
    {
        // Runs from 0 to 0.999 and starts again at column 1000, so column 1250 equals column 250.
        const float v = static_cast<float>(i % 1000) / 1000.0f;
        // The six fields take different shares of v, so two of them swapped on the way would be
        // noticed, except in the columns where v is 0.
        report.columns.push_back(WaveColumn{v, v * 0.9f, v * 0.5f, v * 0.25f, v * 0.125f, v * 0.0625f});
    }
    for (int i = 0; i < hops; ++i)
    {
        // The short-term curve climbs from -30 to -10.1 and repeats after 200 hops, the momentary
        // one from -40 to -10.1 after 300. The different starts and periods keep the two curves
        // from being mistaken for each other.
        report.shortTerm.push_back(-30.0f + static_cast<float>(i % 200) * 0.1f);
        report.momentary.push_back(-40.0f + static_cast<float>(i % 300) * 0.1f);
    }
    // Judged last, because the verdicts are worked out from the report as it stands at this call.
    measured.verdicts = ServiceCatalog::standard().judge(report);
    return measured;
}

namespace
{

// NaN is not equal to itself, so a plain EXPECT_EQ would fail even when a missing number came back
// as NaN as it should. A NaN on the actual side alone still fails.
void expectSameNumber(double expected, double actual, const char* what)
{
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << what;
    else
        EXPECT_EQ(expected, actual) << what;
}

} // namespace

// Plain differences are recorded and the comparison goes on, so one run lists them together. The
// ASSERT checks stop it where going on would read an empty optional or run past the end of a list.
// They leave only this function: the calling test carries on.
void expectSameMaster(const Master& expected, const Master& actual)
{
    EXPECT_EQ(expected.number, actual.number);
    EXPECT_EQ(expected.targetKey, actual.targetKey);
    EXPECT_EQ(expected.targetName, actual.targetName);
    EXPECT_EQ(expected.file.getFullPathName(), actual.file.getFullPathName());
    EXPECT_EQ(expected.hidden, actual.hidden);
    EXPECT_EQ(expected.wave, actual.wave);
    EXPECT_EQ(expected.settled, actual.settled);
    EXPECT_EQ(expected.damage, actual.damage);
    // Both sides must agree on having a score before either is read; after this, checking the
    // expected side is enough.
    ASSERT_EQ(expected.damageScore.has_value(), actual.damageScore.has_value());
    if (expected.damageScore)
    {
        EXPECT_EQ(expected.damageScore->odg, actual.damageScore->odg);
        EXPECT_EQ(expected.damageScore->audibleShare, actual.damageScore->audibleShare);
    }
    ASSERT_EQ(expected.damageRow.has_value(), actual.damageRow.has_value());
    if (expected.damageRow)
    {
        EXPECT_EQ(expected.damageRow->label, actual.damageRow->label);
        EXPECT_EQ(expected.damageRow->value, actual.damageRow->value);
        EXPECT_EQ(expected.damageRow->note, actual.damageRow->note);
        EXPECT_EQ(expected.damageRow->id, actual.damageRow->id);
    }
    EXPECT_EQ(expected.character, actual.character);
    ASSERT_EQ(expected.own.has_value(), actual.own.has_value());
    if (expected.own)
    {
        EXPECT_EQ(expected.own->lufs, actual.own->lufs);
        EXPECT_EQ(expected.own->dbtp, actual.own->dbtp);
    }
    EXPECT_EQ(expected.fitOf, actual.fitOf);
    ASSERT_EQ(expected.facts.has_value(), actual.facts.has_value());
    // The check above has shown that neither side has facts here, so nothing is left to compare.
    if (!expected.facts)
        return;
    const MasterResult& e = *expected.facts;
    const MasterResult& a = *actual.facts;
    EXPECT_EQ(e.targetKey, a.targetKey);
    EXPECT_EQ(e.targetName, a.targetName);
    expectSameNumber(e.targetLufs, a.targetLufs, "targetLufs");
    expectSameNumber(e.ceilingDbtp, a.ceilingDbtp, "ceilingDbtp");
    EXPECT_EQ(e.sampleRate, a.sampleRate);
    EXPECT_EQ(e.bitDepth, a.bitDepth);
    expectSameNumber(e.integratedLufs, a.integratedLufs, "integratedLufs");
    expectSameNumber(e.truePeakDbtp, a.truePeakDbtp, "truePeakDbtp");
    expectSameNumber(e.lraLu, a.lraLu, "lraLu");
    expectSameNumber(e.plrDb, a.plrDb, "plrDb");
    expectSameNumber(e.gainAppliedDb, a.gainAppliedDb, "gainAppliedDb");
    EXPECT_EQ(e.devicesUsed, a.devicesUsed);
    EXPECT_EQ(e.devicesOffered, a.devicesOffered);
    // Compared directly, as are the numbers of rule4, so a NaN here fails even when both sides
    // hold one.
    EXPECT_EQ(e.regrownPeaksDb, a.regrownPeaksDb);
    ASSERT_EQ(e.rule4.has_value(), a.rule4.has_value());
    if (e.rule4)
    {
        EXPECT_EQ(e.rule4->driveDb, a.rule4->driveDb);
        EXPECT_EQ(e.rule4->startLufs, a.rule4->startLufs);
        EXPECT_EQ(e.rule4->ceilingLufs, a.rule4->ceilingLufs);
        EXPECT_EQ(e.rule4->fixedDrive, a.rule4->fixedDrive);
    }
    // The sizes have to match first, since the loop runs over the expected list and uses the same
    // index in the other.
    ASSERT_EQ(e.readings.size(), a.readings.size());
    for (std::size_t i = 0; i < e.readings.size(); ++i)
    {
        EXPECT_EQ(e.readings[i].label, a.readings[i].label);
        EXPECT_EQ(e.readings[i].value, a.readings[i].value);
        EXPECT_EQ(e.readings[i].note, a.readings[i].note);
        EXPECT_EQ(e.readings[i].id, a.readings[i].id);
    }
    ASSERT_EQ(e.log.size(), a.log.size());
    for (std::size_t i = 0; i < e.log.size(); ++i)
    {
        EXPECT_EQ(e.log[i].seconds, a.log[i].seconds);
        EXPECT_EQ(e.log[i].text, a.log[i].text);
    }
    ASSERT_EQ(e.gainTraces.size(), a.gainTraces.size());
    for (std::size_t i = 0; i < e.gainTraces.size(); ++i)
    {
        EXPECT_EQ(e.gainTraces[i].device, a.gainTraces[i].device);
        EXPECT_EQ(e.gainTraces[i].secondsPerPoint, a.gainTraces[i].secondsPerPoint);
        // Compares the whole list of points, its length included, with exact floats.
        EXPECT_EQ(e.gainTraces[i].reductionDb, a.gainTraces[i].reductionDb);
    }
    ASSERT_EQ(e.deviceTakes.size(), a.deviceTakes.size());
    for (std::size_t i = 0; i < e.deviceTakes.size(); ++i)
    {
        EXPECT_EQ(e.deviceTakes[i].device, a.deviceTakes[i].device);
        EXPECT_EQ(e.deviceTakes[i].db, a.deviceTakes[i].db);
    }
}

// All numbers go through plain equality, so a NaN in a report fails even against another NaN.
// Fixtures meant for this comparison need real values throughout, as measurement gives them.
void expectSameMeasurement(const Measured& expected, const Measured& actual)
{
    const LoudnessReport& e = expected.report;
    const LoudnessReport& a = actual.report;
    EXPECT_EQ(expected.file, actual.file);
    EXPECT_EQ(e.sampleRate, a.sampleRate);
    EXPECT_EQ(e.channels, a.channels);
    EXPECT_EQ(e.seconds, a.seconds);
    EXPECT_EQ(e.integrated, a.integrated);
    EXPECT_EQ(e.truePeak, a.truePeak);
    EXPECT_EQ(e.lra, a.lra);
    EXPECT_EQ(e.shortTermMax, a.shortTermMax);
    EXPECT_EQ(e.momentaryMax, a.momentaryMax);
    EXPECT_EQ(e.plr, a.plr);
    EXPECT_EQ(e.waveColumnSeconds, a.waveColumnSeconds);
    EXPECT_EQ(e.damaged, a.damaged);
    EXPECT_EQ(e.clipRuns, a.clipRuns);
    ASSERT_EQ(e.columns.size(), a.columns.size());
    for (std::size_t i = 0; i < e.columns.size(); ++i)
    {
        const WaveColumn& x = e.columns[i];
        const WaveColumn& y = a.columns[i];
        // One check for the whole column, and a fatal one: the first differing column ends the
        // comparison instead of filling the log with thousands of lines.
        ASSERT_TRUE(x.peak == y.peak && x.envelope == y.envelope && x.rms == y.rms && x.low == y.low
                    && x.middle == y.middle && x.high == y.high)
            << "column " << i;
    }
    EXPECT_EQ(e.shortTerm, a.shortTerm);
    EXPECT_EQ(e.momentary, a.momentary);
    ASSERT_EQ(expected.verdicts.size(), actual.verdicts.size());
    for (std::size_t i = 0; i < expected.verdicts.size(); ++i)
    {
        EXPECT_EQ(expected.verdicts[i].key, actual.verdicts[i].key);
        EXPECT_EQ(expected.verdicts[i].verdict.gain, actual.verdicts[i].verdict.gain);
        EXPECT_EQ(expected.verdicts[i].verdict.played, actual.verdicts[i].verdict.played);
        EXPECT_EQ(expected.verdicts[i].verdict.upward, actual.verdicts[i].verdict.upward);
    }
}

// Splits the milliseconds into whole seconds and nanoseconds: 12345 becomes 12 s and 345000000 ns.
// The time should not lie before 1970, since -1500 would give negative nanoseconds, which
// utimensat refuses.
void setModified(const juce::File& file, std::int64_t ms)
{
    const timespec when{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
    // The first entry is the access time and the second the modification time; both get the same
    // value.
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0), 0);
}

// The query must give at least one row. When it gives none, the failure is recorded with its SQL
// and the read below still runs, because a gtest ASSERT cannot be used in a function that returns
// a value.
std::int64_t number(sqlite::Db& db, const std::string& sql)
{
    sqlite::Statement query(db, sql);
    EXPECT_TRUE(query.next()) << sql;
    return query.integer(0);
}

std::string text(sqlite::Db& db, const std::string& sql)
{
    sqlite::Statement query(db, sql);
    EXPECT_TRUE(query.next()) << sql;
    return query.text(0);
}

std::int64_t numberIn(const juce::File& database, const std::string& sql)
{
    // Opened for this one call. A separate connection sees what has been committed, so a change
    // still inside the store's open transaction does not count.
    sqlite::Db db(database.getFullPathName().toStdString());
    return number(db, sql);
}

} // namespace orvello::vantrel::testing
