/*
 * Keeps one finished master's audio and gives it out to callers who present the matching token.
 * Readers may copy it, view it or fetch it as WAV bytes in pieces; taking or releasing it ends the
 * token, so later calls are refused. Every access goes through the same token match, and its
 * refusal codes are passed on unchanged.
 */
#include "core/session/Session.h"

#include <cstring>

// The pending master's audio: taken, copied, viewed, released or written as WAV in pieces.

namespace korvane::session {

namespace {

// The ranges are half open, so buffers that merely touch do not overlap. Addresses are compared as
// integers because ordering pointers into unrelated arrays is unspecified.
bool overlaps(const void* a, std::size_t aBytes, const void* b, std::size_t bBytes)
{
    const auto a0 = reinterpret_cast<std::uintptr_t>(a);
    const auto b0 = reinterpret_cast<std::uintptr_t>(b);
    return a0 < b0 + bBytes && b0 < a0 + aBytes;
}

} // namespace

// Answers 0 for a match, 1 when nothing is pending and 2 when something is pending but the token
// is not for it or there is no audio.
std::uint8_t Session::matchMaster(const MasterToken& token) const
{
    const bool matches = token.job != 0 && token == pendingToken_ && pendingSamples_
        && std::uint64_t{pendingChannels_} * pendingFrames_ > 0;
    if (matches)
        return 0;
    return pendingToken_.job == 0 ? 1 : 2;
}

MasterToken Session::pendingMaster() const
{
    return pendingToken_;
}

std::uint64_t Session::masterAudioBytes(MasterToken token) const
{
    if (matchMaster(token) != 0)
        return 0;
    return std::uint64_t{pendingChannels_} * pendingFrames_ * 4;
}

Session::AudioShape Session::masterAudioShape(MasterToken token) const
{
    if (matchMaster(token) != 0)
        return {};
    return {pendingFrames_, pendingChannels_, pendingRate_};
}

std::uint8_t Session::copyMaster(MasterToken token, std::span<float> out) const
{
    if (const auto code = matchMaster(token))
        return code;
    const std::uint64_t count = std::uint64_t{pendingChannels_} * pendingFrames_;
    if (out.size() < count)
        return 3;
    // The caller's buffer may lie over the pending samples, which memmove allows.
    std::memmove(out.data(), pendingSamples_.get(), count * sizeof(float));
    return 0;
}

std::span<const float> Session::viewMaster(MasterToken token) const
{
    if (matchMaster(token) != 0)
        return {};
    return {pendingSamples_.get(), static_cast<std::size_t>(std::uint64_t{pendingChannels_} * pendingFrames_)};
}

std::uint8_t Session::takeMaster(MasterToken token, MasterAudio& audio)
{
    if (const auto code = matchMaster(token))
        return code;
    audio.samples.reset();
    audio.samples = std::move(pendingSamples_);
    audio.frames = pendingFrames_;
    audio.channels = pendingChannels_;
    audio.rate = pendingRate_;
    // Clearing the token is what closes access: the frame count, channels and rate stay behind but
    // can no longer be reached through matchMaster.
    pendingToken_ = {};
    pendingBits_ = 0;
    ++revision_;
    return 0;
}

std::uint8_t Session::releaseMaster(MasterToken token)
{
    if (const auto code = matchMaster(token))
        return code;
    dropPendingMaster();
    ++revision_;
    return 0;
}

WavPlan Session::masterWavPlan(MasterToken token) const
{
    if (matchMaster(token) != 0)
        return {};
    return WavWriter::plan(pendingFrames_, pendingChannels_, pendingRate_, pendingBits_);
}

std::uint8_t Session::copyMasterWav(MasterToken token, std::uint64_t offset, std::span<std::uint8_t> out) const
{
    if (const auto code = matchMaster(token))
        return code;
    const WavPlan plan = masterWavPlan(token);
    // Code 4 marks an unusable request and 3 a span longer than the rest of the file. The offset
    // is checked here first, so the subtraction below cannot wrap.
    if (!plan || out.empty() || out.size() > WavWriter::kMostSpanBytes || offset >= plan.fileBytes)
        return 4;
    if (plan.fileBytes - offset < out.size())
        return 3;
    const auto samples = viewMaster(token);
    if (overlaps(out.data(), out.size(), samples.data(), samples.size_bytes()))
        return 4;
    return WavWriter::copy(plan, samples, offset, out) ? 0 : 4;
}

void Session::handOverMaster(std::shared_ptr<float[]> samples, std::uint64_t frames, std::uint32_t channels,
    std::uint32_t rate, std::uint32_t bits, std::uint32_t job)
{
    pendingSamples_.reset();
    pendingSamples_ = std::move(samples);
    pendingFrames_ = frames;
    pendingChannels_ = channels;
    pendingRate_ = rate;
    pendingBits_ = bits;
    // The token carries the source key and the revision at hand-over, so a token from an earlier
    // hand-over does not match by its job number alone.
    pendingToken_ = {source_.key, revision_, job, job};
}

void Session::dropPendingMaster()
{
    pendingSamples_.reset();
    pendingToken_ = {};
    pendingFrames_ = 0;
    pendingChannels_ = 0;
    pendingRate_ = 0;
    pendingBits_ = 0;
}

} // namespace korvane::session
