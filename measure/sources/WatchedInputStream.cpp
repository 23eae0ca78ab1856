/*
 * Forwards each call to the owned source and, once armed, remembers that a read came back short.
 */
#include "measure/sources/WatchedInputStream.h"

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
    return source->isExhausted();
}

int WatchedInputStream::read(void* destBuffer, int maxBytesToRead)
{
    const int got = source->read(destBuffer, maxBytesToRead);
    // A zero-byte request cannot count as running dry. Asked for 4096 bytes and given 1000, the
    // flag is set, and no later full read clears it.
    if (armed && maxBytesToRead > 0 && rule == Starvation::shortRead && got < maxBytesToRead)
        ranDry = true;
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
