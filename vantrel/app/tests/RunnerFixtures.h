#pragma once

#include "jobs/MasterRecords.h"
#include "vantrel/app/Desk.h"
#include "vantrel/app/MasterRunner.h"
#include "vantrel/app/ProjectFiles.h"

#include <algorithm>
#include <mutex>

#include <juce_core/juce_core.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orvello::vantrel::testing
{

/** A music-like stereo programme at 44.1 kHz: a chord over a beating noise band, levelled to
    `lufs`. With `clipped`, short bursts each second are driven flat into full scale. */
files::Channels programme(double seconds, double lufs, bool clipped = false);

/** Writes channels as a 32-bit float WAV file at 44.1 kHz; fails the test on an error. */
juce::File writeSource(const std::filesystem::path& path, const files::Channels& channels);

/** A generated source file: 4 s of programme at -20 LUFS unless told otherwise. */
juce::File makeSource(const std::filesystem::path& path, double seconds = 4, double lufs = -20, bool clipped = false);

/** A master result as a job hands it over: `seconds` of quiet noise, readings and log lines. */
MasterResult scriptedResult(const std::string& key, double seconds = 1, float level = 0.25f);

/** Delivers messages until the condition holds; false after the time is up. */
bool pumpUntil(const std::function<bool()>& condition, int timeoutMilliseconds = 60000);

/** Delivers the messages already posted. */
void pumpPosted();

/** Counts the desk's notifications. */
struct DeskCounts : Desk::Listener
{
    void mastersChanged() override { ++masters; }
    void masterMoved(int n) override { moved.push_back(n); }
    void activeChanged() override { ++active; }
    void viewChanged() override { ++view; }
    int masters = 0;
    std::vector<int> moved;
    int active = 0;
    int view = 0;
};

/** Counts the gateway's reports of written and removed files. */
struct FileCounts : ProjectFiles::Listener
{
    FileCounts() { ProjectFiles::listen(this); }
    ~FileCounts() override { ProjectFiles::listen(nullptr); }
    void fileWritten(const juce::File& f) override
    {
        const std::lock_guard<std::mutex> hold(lock);
        written.push_back(f);
    }
    void fileGone(const juce::File& f) override
    {
        const std::lock_guard<std::mutex> hold(lock);
        gone.push_back(f);
    }
    int writtenOf(const juce::File& f)
    {
        const std::lock_guard<std::mutex> hold(lock);
        return static_cast<int>(std::count(written.begin(), written.end(), f));
    }
    std::mutex lock;
    std::vector<juce::File> written;
    std::vector<juce::File> gone;
};

/** The names of the files in a folder, sorted. */
std::vector<std::string> namesIn(const juce::File& folder);

} // namespace orvello::vantrel::testing
