#pragma once

#include "meter/app/TrackModel.h"
#include "meter/view/ConfirmDialog.h"
#include "vantrel/app/Desk.h"
#include "vantrel/app/Downloads.h"
#include "vantrel/app/MasterRunner.h"
#include "vantrel/app/tests/DeskWordsTest.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace orvello::vantrel::stack_test
{

/** Whether two colours are within a tolerance in every channel. */
inline bool near(juce::Colour a, juce::Colour b, int tolerance = 6)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}

/** A report of a generated track of the given length: swelling wave columns, flat curves. */
LoudnessReport reportOf(double seconds, float level, float bend = 1.0f);

/** A done master's result: −14.1 LUFS at −1.04 dBTP against −14 / −1, a swinging limiter trace and take. */
MasterResult doneFacts();

/** The desk, track model, runner and download service a block stack or a lane is built on. */
struct DeskParts : test_words::DeskWordsTest
{
    Desk desk;
    meter::TrackModel track;
    std::unique_ptr<MasterRunner> runner;
    meter::ConfirmDialog dialog;
    juce::Component host;
    std::unique_ptr<Downloads> downloads;

    DeskParts();
    ~DeskParts() override;

    /** A measured 10 s track held by the track model. */
    void loadTrack(double seconds = 10.0);
    /** A master in a state; done ones are measured, with a limiter trace and take. Told to the desk. */
    int master(std::string const& key, int state);
    Master& at(int n) { return *desk.find(n); }

    static juce::Image paintOf(juce::Component& c);
};

} // namespace orvello::vantrel::stack_test
