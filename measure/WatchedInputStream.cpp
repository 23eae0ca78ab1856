/*
 * Forwards each call to the wrapped stream and remembers whether, once armed, its reader asked for
 * more than the source had. The rule decides which sign counts, and the mark stays set once made.
 */
#include "measure/WatchedInputStream.h"

namespace orvello::detail {

WatchedInputStream::WatchedInputStream(std::unique_ptr<juce::InputStream> s, Starvation r)
    : source(std::move(s)), rule(r)
{
}

void WatchedInputStream::arm() noexcept
{
    armed = true;
}

bool WatchedInputStream::starved() const noexcept
{
    return ranDry;
}

juce::int64 WatchedInputStream::getTotalLength()
{
    return source->getTotalLength();
}

bool WatchedInputStream::isExhausted()
{
    const bool exhausted = source->isExhausted();
    // Under askedAtEnd, merely being told of the end counts, before any read comes back empty.
    if (armed && exhausted && rule == Starvation::askedAtEnd)
        ranDry = true;
    return exhausted;
}

int WatchedInputStream::read(void* destBuffer, int maxBytesToRead)
{
    const int got = source->read(destBuffer, maxBytesToRead);
    // A request for zero bytes gets nothing even from a full stream, so it is left out. Getting
    // 1000 of 4096 bytes trips shortRead but not askedAtEnd.
    if (armed && maxBytesToRead > 0)
    {
        if (rule == Starvation::shortRead && got < maxBytesToRead)
            ranDry = true;
        else if (rule == Starvation::askedAtEnd && got <= 0)
            ranDry = true;
    }
    return got;
}

juce::int64 WatchedInputStream::getPosition()
{
    return source->getPosition();
}

bool WatchedInputStream::setPosition(juce::int64 newPosition)
{
    return source->setPosition(newPosition);
}

} // namespace orvello::detail
