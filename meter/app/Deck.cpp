/*
 * Plays a file through a chain of reader source, read-ahead buffer, transport and voice. load
 * builds the chain from the reader upwards and unload takes it down from the transport, since each
 * stage points to the one before it.
 */
#include "meter/app/Deck.h"

#include <cmath>

namespace orvello::meter {

Deck::Deck(juce::TimeSliceThread& readAhead) : readAhead(readAhead) {}

Deck::~Deck()
{
    unload();
}

void Deck::load(std::unique_ptr<juce::AudioFormatReader> reader, double position, const VoiceState& voice)
{
    unload();
    // Read first, because release leaves the reader pointer empty.
    const double fileRate = reader->sampleRate;
    readerSource = std::make_unique<juce::AudioFormatReaderSource>(reader.release(), true);
    buffering = std::make_unique<juce::BufferingAudioSource>(readerSource.get(), readAhead, false, 32768, 2, false);
    transport_.setSource(buffering.get(), 0, nullptr, fileRate, 2);
    // A negative, infinite or NaN position starts the file at 0.
    transport_.setPosition(std::isfinite(position) && position > 0.0 ? position : 0.0);
    voice_.set(voice.gainDb, voice.limits, voice.asService, true);
}

void Deck::unload()
{
    // The transport must let go of the buffer before the buffer is deleted, and the buffer goes
    // before the source it reads.
    transport_.setSource(nullptr);
    buffering.reset();
    readerSource.reset();
}

void Deck::waitReady(int milliseconds)
{
    if (buffering == nullptr || !prepared.load())
        return;
    const juce::AudioSourceChannelInfo next(nullptr, 0, 8192);
    buffering->waitForNextAudioBlockReady(next, static_cast<juce::uint32>(juce::jmax(0, milliseconds)));
}

void Deck::prepareToPlay(int samplesPerBlockExpected, double sampleRate)
{
    voice_.prepareToPlay(samplesPerBlockExpected, sampleRate);
    prepared.store(true);
}

void Deck::releaseResources()
{
    prepared.store(false);
    voice_.releaseResources();
}

void Deck::getNextAudioBlock(const juce::AudioSourceChannelInfo& info)
{
    voice_.getNextAudioBlock(info);
}

} // namespace orvello::meter
