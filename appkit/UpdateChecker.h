#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string_view>

namespace korvane::appkit
{

/** Finds out on a background thread whether a newer release of the product exists.

    It asks the maker's update endpoint (when a product key is set) or GitHub's releases API,
    checks every reply strictly, compares versions itself, keeps the time of the last check and
    the latest version seen in the settings file, and hands a Result to a callback on the message
    thread. It never downloads anything. At most one check runs at a time.
*/
class UpdateChecker : private juce::Thread, private juce::AsyncUpdater
{
public:
    /** An HTTP GET as the checker runs it; cancel() may come from another thread. */
    class Request
    {
    public:
        virtual ~Request() = default;
        /** Connects and reads the response head; false when no server answered. */
        virtual bool open() = 0;
        virtual int statusCode() = 0;
        /** Reads body bytes; 0 or less when nothing more comes. */
        virtual int read (void* buffer, int size) = 0;
        /** Whether the whole body has been read. */
        virtual bool finished() = 0;
        /** Aborts the request; a blocked open or read returns. */
        virtual void cancel() = 0;
    };

    /** The Request over the framework's web stream: at most 3 redirects, the given headers. */
    class WebRequest : public Request
    {
    public:
        WebRequest (const juce::URL& url, const juce::String& headers, int timeoutMs);
        ~WebRequest() override;

        bool open() override;
        int statusCode() override;
        int read (void* buffer, int size) override;
        bool finished() override;
        void cancel() override;

    private:
        juce::WebInputStream stream;
        std::atomic<bool> cancelled { false };
        juce::int64 bytesRead = 0;
    };

    struct Config
    {
        /** GitHub repository as owner/name (GitHub source only). */
        juce::String repository;
        /** GitHub source: when set, the last 20 releases are asked and only tags starting with
            it count. */
        juce::String tagPrefix;
        /** The product's run-together name: thread name and User-Agent. */
        juce::String productName;
        /** The running version. */
        juce::String version;
        /** Gives the settings file, or null when there is none. */
        std::function<juce::PropertiesFile*()> settings;
        juce::String latestKey { "updateLastSeenLatest" };
        juce::String lastCheckKey { "updateLastCheckEpoch" };
        juce::String autoCheckKey { "updateAutoCheck" };
        /** Least time between automatic checks. */
        juce::int64 intervalMs = 86'400'000;
        /** Connection timeout, held between 1000 and 30000. */
        int timeoutMs = 5000;
        /** The product's identifier at the maker's endpoint; when set, that endpoint is asked. */
        juce::String productKey;
        /** The maker's site: "https://" and a host name only. */
        juce::String site { "https://mirrowen.com" };
        /** The release page offered when the maker's reply gives none. */
        juce::String productPage;
        /** Makes the request in place of a WebRequest (URL, header lines, timeout). */
        std::function<std::unique_ptr<Request> (const juce::URL&, const juce::String&, int)> makeRequest;
    };

    struct Result
    {
        /** A reply was read completely and accepted. */
        bool ok = false;
        /** latest is newer than the running version. */
        bool newer = false;
        /** Three numbers with dots, no leading v. */
        juce::String latest;
        /** The release page to offer. */
        juce::String url;
        /** Maker's source: the cleaned release notes; GitHub: the release's name. */
        juce::String notes;
        /** A server answered, whatever its status and reply. */
        bool answered = false;
    };

    /** Copies the config; forgets a remembered latest version that is not newer than the running
        one. */
    explicit UpdateChecker (Config config);

    /** Cancels a running request and waits for the thread at most the timeout and 3 s. */
    ~UpdateChecker() override;

    /** Starts a check whose result goes to the callback; while one runs or waits for delivery,
        only the callback is replaced. When the thread cannot start, the callback gets the empty
        result at once. */
    void check (std::function<void (Result)> callback);

    /** Starts a check when the settings allow automatic checks and one is due. */
    bool checkIfDue (std::function<void (Result)> callback);

    /** True without settings, else when the interval has passed since the last check. */
    bool due() const;

    /** Whether the settings remember a version newer than the running one. Asks no server. */
    bool knowsNewer() const;

    /** The host a check asks, for display; empty when the maker's site is not usable. */
    juce::String host() const;

    /** Whether the candidate is a well-formed version, not 0.0.0, newer than the current one
        (or the current one is empty or malformed). */
    static bool isNewer (std::string_view current, std::string_view candidate);

    /** The checker's configuration as it runs it. */
    const Config& config() const { return cfg; }

private:
    void run() override;
    void handleAsyncUpdate() override;
    Result fetch();
    juce::PropertiesFile* settingsFile() const;

    Config cfg;
    Result pending;
    std::function<void (Result)> callback;
    juce::CriticalSection lock;
    Request* running = nullptr;
    /** A check runs or waits for delivery; message thread only. */
    bool busy = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateChecker)
};

} // namespace korvane::appkit
