#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace orvello::detail {

/**
    An input stream that passes every call to the stream it owns and remembers whether a
    decoder ran out of data.

    The framework's readers fill whatever they could not read with silence and still
    report success, so a truncated file would be measured as if it ended in digital
    silence. Watching the stream underneath lets a file source tell that from real audio.
*/
class WatchedInputStream : public juce::InputStream
{
public:
    /** What counts as running out of data for the reader on top. */
    enum class Starvation
    {
        /** Never: the reader knows its length from the data itself. */
        never,
        /** A read that returns fewer bytes than asked: readers of raw sample chunks, which
            ask for exactly the bytes their header promises. */
        shortRead
    };

    /** Wraps and owns `source`; nothing counts as starvation until arm() is called. */
    WatchedInputStream(std::unique_ptr<juce::InputStream> source, Starvation rule);

    /** Starts watching: reads made from now on are judged by the rule. */
    void arm() noexcept;

    /** True once an armed read ran out of data under the rule. */
    bool starved() const noexcept;

    /** The length of the source stream in bytes. */
    juce::int64 getTotalLength() override;
    /** True when the source stream has no more data. */
    bool isExhausted() override;
    /** Reads from the source stream and judges the answer by the rule. */
    int read(void* destBuffer, int maxBytesToRead) override;
    /** The read position of the source stream. */
    juce::int64 getPosition() override;
    /** Moves the read position of the source stream. */
    bool setPosition(juce::int64 newPosition) override;

private:
    std::unique_ptr<juce::InputStream> source;
    Starvation rule;
    bool armed = false;
    bool ranDry = false;
};

} // namespace orvello::detail
