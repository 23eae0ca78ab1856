/*
 * Plays files on two decks that feed one crossfade, which the device pulls through the source
 * player. A new reader goes onto the idle deck, `hear` then swaps which deck is active, and a
 * timer unloads the old deck once the fade is over. Device changes arrive as change messages that
 * first settle the output and then the format; transport changes are passed on through `onChange`.
 * `current_` is the state they share: the other deck is `1 - current_` throughout.
 */
#include "meter/app/Player.h"

#include "measure/sources/MeasuredFormats.h"
#include "meter/i18n/Phrasebook.h"

#include <cmath>

namespace orvello::meter {

namespace {

juce::AudioDeviceManager::AudioDeviceSetup preferredSetup()
{
    // A rate of 0 leaves the choice of rate to the device manager.
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.sampleRate = 0.0;
    setup.bufferSize = 1024;
    return setup;
}

} // namespace

void Player::Devices::createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& list)
{
    if (types)
        types(list);
    else
        juce::AudioDeviceManager::createAudioDeviceTypes(list);
}

Player::Player(juce::PropertiesFile& settings, DeviceTypes deviceTypes)
    : devices_(std::move(deviceTypes)),
      kept(devices_, settings, 2, preferredSetup()),
      format(devices_),
      decks {std::make_unique<Deck>(readAhead), std::make_unique<Deck>(readAhead)},
      crossfade_(*decks[0], *decks[1]),
      defaultOutput_([this] {
          // The type answers from its last scan, so without a new one `followOutput` would work
          // with the old list of devices and the old default.
          if (auto* type = devices_.getCurrentDeviceTypeObject())
              type->scanForDevices();
          followOutput();
      })
{
    registerMeasuredFormats(formats);
    readAhead.startThread();
    sourcePlayer.setSource(&crossfade_);
    devices_.addAudioCallback(&sourcePlayer);
    devices_.addChangeListener(this);
    // Set before the first `followOutput`, so that the kept device name already counts when the
    // first output is chosen.
    choice_.wanted = kept.name;
    followOutput();
    format.apply();
    for (auto& d : decks)
        d->transport().addChangeListener(this);
}

Player::~Player()
{
    // Callbacks end first, then the audio callback, and only then is the source detached and are
    // the decks unloaded. The read-ahead thread was handed to both decks, so it stops last.
    stopTimer();
    for (auto& d : decks)
        d->transport().removeChangeListener(this);
    devices_.removeChangeListener(this);
    devices_.removeAudioCallback(&sourcePlayer);
    sourcePlayer.setSource(nullptr);
    for (auto& d : decks)
        d->unload();
    readAhead.stopThread(2000);
}

juce::String Player::cannotRead(const juce::File& file) const
{
    return i18n::Phrasebook::shared().textWith("playerCannotRead", file.getFileName());
}

juce::String Player::open(const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        return cannotRead(file);
    // The rate has to be read here, because the next line gives the reader away.
    format.fileOpened(reader->sampleRate);
    hear(std::move(reader), 0.0, VoiceState {0.0, false, false});
    return {};
}

juce::String Player::load(const juce::File& file, double position, const VoiceState& voice)
{
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        return cannotRead(file);
    hear(std::move(reader), position, voice);
    return {};
}

void Player::hear(std::unique_ptr<juce::AudioFormatReader> reader, double position, const VoiceState& voice)
{
    if (reader == nullptr)
        return;
    Deck& a = active();
    Deck& b = deck(1 - current_);
    const bool wasPlaying = a.transport().isPlaying();
    // Ends the cleanup of an earlier fade: the deck it was waiting to unload is the one loaded
    // below.
    stopTimer();

    // The negated test catches NaN as well as negative values, and the second one infinity. So -1
    // or NaN keeps the active deck's place, while 0 starts at the beginning.
    const bool keepPlace = !(position >= 0.0) || !std::isfinite(position);
    b.load(std::move(reader), keepPlace ? a.transport().getCurrentPosition() : position, voice);
    // From here `b` is the active deck and `a` the idle one: with `current_` at 0, deck 1 takes
    // over and deck 0 fades out.
    current_ = 1 - current_;

    if (wasPlaying)
    {
        b.transport().start();
        b.waitReady(250);
        crossfade_.hear(current_, true, keepPlace);
        startTimer(200);
    }
    else
    {
        crossfade_.hear(current_, false, keepPlace);
        a.unload();
    }
}

void Player::timerCallback()
{
    // Asked every 200 ms; the old deck must stay loaded while the fade still draws on it.
    if (crossfade_.fading())
        return;
    stopTimer();
    deck(1 - current_).unload();
}

void Player::playPause()
{
    Deck& d = active();
    if (!d.loaded())
        return;
    auto& transport = d.transport();
    if (transport.isPlaying())
    {
        transport.stop();
        return;
    }
    if (!hasOutput())
        return;
    // Within 10 ms of the end counts as the end: in a 180 s file, 179.995 restarts from 0.
    if (transport.getCurrentPosition() >= transport.getLengthInSeconds() - 0.01)
        transport.setPosition(0.0);
    transport.start();
}

void Player::stop()
{
    // Stopping the timer also drops its pending unload, so the idle deck is unloaded here by hand.
    stopTimer();
    deck(1 - current_).unload();
    active().transport().stop();
    active().transport().setPosition(0.0);
}

void Player::eject()
{
    stop();
    active().unload();
}

void Player::seek(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    auto& transport = active().transport();
    // In a 180 s file, 200 becomes 180 and -5 becomes 0. The inner maximum keeps the upper limit
    // from falling below the lower one.
    transport.setPosition(juce::jlimit(0.0, juce::jmax(0.0, transport.getLengthInSeconds()), seconds));
}

void Player::skip(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    seek(active().transport().getCurrentPosition() + seconds);
}

void Player::followOutput()
{
    auto* type = devices_.getCurrentDeviceTypeObject();
    if (type == nullptr)
        return;
    const auto outputs = type->getDeviceNames(false);
    // StringArray answers an index out of range with an empty string, so without outputs the
    // default name is empty.
    const auto systemDefault = outputs[type->getDefaultDeviceIndex(false)];
    // The setup can name a device while none is open, so the name counts only when there is a
    // current device.
    auto openName = [this] {
        auto* device = devices_.getCurrentAudioDevice();
        return device != nullptr ? devices_.getAudioDeviceSetup().outputDeviceName : juce::String();
    };
    const auto target = choice_.next(openName(), systemDefault, outputs);
    if (target.isEmpty())
        return;
    auto setup = devices_.getAudioDeviceSetup();
    setup.outputDeviceName = target;
    setup.sampleRate = 0.0;
    setup.bufferSize = 1024;
    setup.useDefaultOutputChannels = true;
    // The false keeps this switch from being recorded as a device the user picked.
    devices_.setAudioDeviceSetup(setup, false);
    // The name is asked for again after the switch, so the choice learns what is really open,
    // which may differ from the target or be empty.
    choice_.opened(target, openName());
}

void Player::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    if (source == &devices_)
    {
        // The output comes first, since a switch asks for no particular rate and the format has to
        // be applied to the device that results.
        followOutput();
        format.apply();
        return;
    }
    if (onChange)
        onChange();
}

} // namespace orvello::meter
