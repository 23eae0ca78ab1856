/*
 * Asks a server for the latest release on a worker thread and reports on the message thread.
 * check() starts the thread, fetch() reads a bounded body and turns it into a Result, and run()
 * leaves that in pending and triggers handleAsyncUpdate(), which writes the settings and calls the
 * callback. The busy flag keeps a second run from starting while pending is in use, so pending
 * needs no lock. The lock guards the running pointer, through which the destructor cancels a
 * request in progress.
 */
#include "appkit/UpdateChecker.h"

#include "appkit/update/GithubReply.h"
#include "appkit/update/MakerReply.h"
#include "appkit/update/Versions.h"

namespace korvane::appkit
{

namespace
{

constexpr int kMostBodyBytes = 1'048'576;

bool passesProductKeyRule (const juce::String& key)
{
    const auto text = key.toStdString();

    if (text.empty() || text.size() > 64 || text.front() == '-')
        return false;

    for (const char c : text)
        if (! ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;

    return true;
}

juce::String userAgentLine (const juce::String& productName)
{
    // Blanks and line breaks are taken out so that the name stays one token on one header line:
    // "Grand Piano" gives "GrandPiano-UpdateChecker".
    return "User-Agent: " + productName.removeCharacters (" \t\r\n") + "-UpdateChecker";
}

} // namespace

UpdateChecker::WebRequest::WebRequest (const juce::URL& url, const juce::String& headers, int timeoutMs)
    : stream (url, false)
{
    stream.withExtraHeaders (headers).withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (3);
}

UpdateChecker::WebRequest::~WebRequest() = default;

bool UpdateChecker::WebRequest::open()
{
    if (cancelled.load())
        return false;

    // A refused or unresolvable host still "connects" on this system; only a response head
    // counts as an answer.
    return stream.connect (nullptr) && ! stream.isError() && stream.getStatusCode() > 0;
}

int UpdateChecker::WebRequest::statusCode() { return stream.getStatusCode(); }

int UpdateChecker::WebRequest::read (void* buffer, int size)
{
    if (cancelled.load())
        return 0;

    const int count = stream.read (buffer, size);

    if (count > 0)
        bytesRead += count;

    return count;
}

bool UpdateChecker::WebRequest::finished()
{
    if (cancelled.load() || stream.isError() || ! stream.isExhausted())
        return false;

    const auto total = stream.getTotalLength();
    const auto encoding = stream.getResponseHeaders().getValue ("Content-Encoding", {}).trim();

    // Content-Length counts the bytes as sent, so it is compared with the bytes read just when the
    // body has no encoding. With 1000 announced and 600 read the body was cut short and is
    // refused; with no length given (negative) the end of the stream has to do.
    return total < 0 || (encoding.isNotEmpty() && ! encoding.equalsIgnoreCase ("identity")) || bytesRead >= total;
}

void UpdateChecker::WebRequest::cancel()
{
    // The flag comes first, so that an open or read begun after this returns at once, while the
    // stream's own cancel is for one already in progress.
    cancelled.store (true);
    stream.cancel();
}

UpdateChecker::UpdateChecker (Config config)
    : juce::Thread (config.productName + " UpdateChecker"), cfg (std::move (config))
{
    cfg.timeoutMs = juce::jlimit (1000, 30000, cfg.timeoutMs);

    if (auto* file = settingsFile())
    {
        file->reload();

        // After an update to 1.4.0 a remembered 1.4.0 is no longer newer and is dropped; so is
        // text that is not a version.
        if (file->containsKey (cfg.latestKey)
            && ! isNewer (cfg.version.toStdString(), file->getValue (cfg.latestKey).toStdString()))
        {
            file->removeValue (cfg.latestKey);
            file->saveIfNeeded();
        }
    }
}

UpdateChecker::~UpdateChecker()
{
    // The signal must precede the lock: fetch() tests it under the same lock before it publishes
    // its request, so it either stops there or leaves a pointer that is cancelled here.
    signalThreadShouldExit();

    {
        const juce::ScopedLock sl (lock);

        if (running != nullptr)
            running->cancel();
    }

    stopThread (cfg.timeoutMs + 3000);
    // Comes after the thread has stopped, since a running thread could trigger another update,
    // which would then reach a destroyed object.
    cancelPendingUpdate();
}

juce::PropertiesFile* UpdateChecker::settingsFile() const { return cfg.settings ? cfg.settings() : nullptr; }

bool UpdateChecker::isNewer (std::string_view current, std::string_view candidate)
{
    return update::isNewer (current, candidate);
}

void UpdateChecker::check (std::function<void (Result)> newCallback)
{
    callback = std::move (newCallback);

    if (busy)
        return;

    // A thread whose result was just delivered may still be winding down; it is done with its
    // work, so waiting for it is short.
    if (isThreadRunning())
        waitForThreadToExit (cfg.timeoutMs + 3000);

    busy = true;

    if (startThread())
        return;

    busy = false;

    if (auto taken = std::exchange (callback, nullptr))
        taken (Result {});
}

bool UpdateChecker::checkIfDue (std::function<void (Result)> newCallback)
{
    auto* file = settingsFile();

    if (file == nullptr || ! file->getBoolValue (cfg.autoCheckKey, true) || ! due())
        return false;

    check (std::move (newCallback));
    return true;
}

bool UpdateChecker::due() const
{
    auto* file = settingsFile();

    if (file == nullptr)
        return true;

    // Milliseconds since 1970, kept as text; a missing entry reads as 0 and makes a check due at
    // once. The default interval of 86,400,000 ms is one day.
    const auto last = file->getValue (cfg.lastCheckKey, "0").getLargeIntValue();
    return juce::Time::currentTimeMillis() - last >= cfg.intervalMs;
}

bool UpdateChecker::knowsNewer() const
{
    auto* file = settingsFile();
    return file != nullptr && isNewer (cfg.version.toStdString(), file->getValue (cfg.latestKey).toStdString());
}

juce::String UpdateChecker::host() const
{
    if (cfg.productKey.isEmpty())
        return update::kGithubWebHost;

    const auto site = cfg.site.toStdString();
    return update::passesSiteRule (site) ? cfg.site.fromFirstOccurrenceOf ("https://", false, false) : juce::String();
}

void UpdateChecker::run()
{
    auto result = fetch();

    if (threadShouldExit())
        return;

    pending = std::move (result);
    triggerAsyncUpdate();
}

UpdateChecker::Result UpdateChecker::fetch()
{
    const bool maker = cfg.productKey.isNotEmpty();
    juce::String address, headers;

    if (maker)
    {
        // Both go into the address unescaped, so they are checked before a request is made; a
        // refusal returns a Result with answered false.
        if (! passesProductKeyRule (cfg.productKey) || ! update::passesSiteRule (cfg.site.toStdString()))
            return {};

        address = cfg.site + "/api/latest?product=" + cfg.productKey + "&v="
                  + juce::String (update::queryVersion (cfg.version.toStdString()));
        headers = userAgentLine (cfg.productName) + "\r\nAccept: application/json";
    }
    else
    {
        // The address for the latest release yields a single one whatever its tag, so a tag prefix
        // needs the list to pick from.
        address = juce::String (update::kGithubApi) + "/repos/" + cfg.repository
                  + (cfg.tagPrefix.isNotEmpty() ? "/releases?per_page=20" : "/releases/latest");
        headers = userAgentLine (cfg.productName)
                  + "\r\nAccept: application/vnd.github+json\r\nX-GitHub-Api-Version: 2022-11-28";
    }

    const juce::URL url (address);
    std::unique_ptr<Request> request = cfg.makeRequest ? cfg.makeRequest (url, headers, cfg.timeoutMs)
                                                       : std::make_unique<WebRequest> (url, headers, cfg.timeoutMs);

    if (request == nullptr)
        return {};

    {
        const juce::ScopedLock sl (lock);

        if (threadShouldExit())
            return {};

        running = request.get();
    }

    juce::MemoryBlock body;
    bool complete = false;
    // Runs outside the lock: it may block, and the destructor needs the lock to cancel it.
    const bool answered = request->open();

    if (answered && request->statusCode() == 200)
    {
        // The connection timeout does not limit a body that trickles in, so the whole body gets
        // twice that time, 10 s for the default 5000 ms. The deadline is tested between reads.
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 2.0 * cfg.timeoutMs;
        char chunk[1024];

        while (static_cast<int> (body.getSize()) < kMostBodyBytes && ! threadShouldExit()
               && juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            // The last read shrinks to what is left under the limit: at 1,048,000 bytes there is
            // room for 576. A body that reaches the limit leaves the loop with complete still
            // false and is refused, even if it ended exactly there.
            const int room = std::min (static_cast<int> (sizeof (chunk)), kMostBodyBytes - static_cast<int> (body.getSize()));
            const int count = request->read (chunk, room);

            if (count <= 0)
            {
                complete = request->finished() && juce::Time::getMillisecondCounterHiRes() < deadline;
                break;
            }

            body.append (chunk, static_cast<size_t> (count));
        }
    }

    {
        // Withdrawn under the lock before the request is deleted, so that the destructor cannot
        // cancel a dead one.
        const juce::ScopedLock sl (lock);
        running = nullptr;
    }

    request.reset();

    Result result;
    result.answered = answered;

    // Failed connections and statuses other than 200 also end here, since they leave the body
    // empty; answered tells the two apart.
    if (threadShouldExit() || body.getSize() == 0 || ! complete)
        return result;

    const std::string_view bytes (static_cast<const char*> (body.getData()), body.getSize());

    if (maker)
    {
        const auto reply = update::readMakerReply (bytes);

        if (! reply)
            return result;

        result.ok = true;
        result.latest = juce::String (reply->latest);

        if (reply->url && update::passesReleasePageRule (cfg.site.toStdString(), *reply->url))
            result.url = juce::String (*reply->url);
        else
            result.url = cfg.productPage.isNotEmpty() ? cfg.productPage : cfg.site;

        result.notes = update::cleanNotes (reply->notes);
    }
    else
    {
        const auto text = bytes.substr (0, bytes.find ('\0'));

        if (! update::isWellFormedUtf8 (text))
            return result;

        const auto release = update::readGithubReply (text, cfg.repository, cfg.tagPrefix);

        if (! release)
            return result;

        result.ok = true;
        result.latest = release->latest;
        result.url = release->url;
        result.notes = release->name;
    }

    result.newer = isNewer (cfg.version.toStdString(), result.latest.toStdString());
    return result;
}

void UpdateChecker::handleAsyncUpdate()
{
    const auto result = pending;
    const auto now = juce::String (juce::Time::getCurrentTime().toMilliseconds());

    if (result.ok)
    {
        if (auto* file = settingsFile())
        {
            if (result.newer && result.latest.isNotEmpty())
            {
                file->setValue (cfg.latestKey, result.latest);
                file->setValue (cfg.lastCheckKey, now);
            }
            else
            {
                file->removeValue (cfg.latestKey);
            }

            file->saveIfNeeded();
        }
    }

    // A maker's endpoint that answers with an error or an unusable reply still counts as checked,
    // so the next automatic check waits for the interval. GitHub has to give an accepted reply;
    // otherwise the stored time is left alone and a check that was due stays due.
    if (result.ok || (cfg.productKey.isNotEmpty() && result.answered))
    {
        if (auto* file = settingsFile())
        {
            file->setValue (cfg.lastCheckKey, now);
            file->saveIfNeeded();
        }
    }

    busy = false;

    // The member is emptied and busy cleared before the call, so the callback may itself start
    // another check.
    if (auto taken = std::exchange (callback, nullptr))
        taken (result);
}

} // namespace korvane::appkit
