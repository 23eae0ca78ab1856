/*
 * Serves canned HTTP replies to the code under test from a background thread. run() takes one
 * connection, stores its request head, waits while the server is held, then sends the status and
 * body set last. The test's thread steers it through answer(), hold() and release() and looks at
 * the stored heads; one mutex guards all of that state, and one condition variable signals both a
 * new head and a release.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace korvane::appkit::testing
{

/** A one-connection-at-a-time HTTP server on 127.0.0.1 that records each request head and
    answers with the status and body it was given, or holds the request until released. */
class TestServer : private juce::Thread
{
public:
    TestServer() : juce::Thread ("test server")
    {
        // Port 0 lets the system pick a free port. Listening starts before the thread does, so
        // port() is valid as soon as the constructor returns.
        listener.createListener (0, "127.0.0.1");
        startThread();
    }

    ~TestServer() override
    {
        // A held request keeps run() waiting on the condition variable, which the exit flag does
        // not wake; without this the thread could not stop.
        release();
        signalThreadShouldExit();
        listener.close();
        stopThread (10000);
    }

    int port() const { return listener.getBoundPort(); }

    void answer (int status, std::string body)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        replyStatus = status;
        replyBody = std::move (body);
    }

    /** Holds each request open, unanswered, until release(). */
    void hold()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        holding = true;
    }

    void release()
    {
        {
            const std::lock_guard<std::mutex> guard (mutex);
            holding = false;
        }
        changed.notify_all();
    }

    /** Waits until a request has arrived; its head. */
    std::string waitForRequest (int timeoutMs = 20000)
    {
        std::unique_lock<std::mutex> guard (mutex);
        // The predicate is checked before waiting, so a request that came earlier returns at once.
        // On a timeout the result is empty.
        changed.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this] { return ! heads.empty(); });
        return heads.empty() ? std::string() : heads.front();
    }

    int requests()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return static_cast<int> (heads.size());
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());

            if (client == nullptr)
                continue;

            std::string head;
            char byte = 0;

            // Reading stops at the blank line that ends the head, or when the client closes; a
            // request body is not read.
            while (head.find ("\r\n\r\n") == std::string::npos && client->read (&byte, 1, true) == 1)
                head.push_back (byte);

            int status = 0;
            std::string body;
            {
                std::unique_lock<std::mutex> guard (mutex);
                heads.push_back (head);
                changed.notify_all();
                // Waiting gives up the mutex, so answer() and release() can run meanwhile. Status
                // and body are copied afterwards, so an answer set during the hold still applies.
                changed.wait (guard, [this] { return ! holding; });
                status = replyStatus;
                body = replyBody;
            }

            if (threadShouldExit())
                return;

            const auto response = "HTTP/1.1 " + std::to_string (status) + " Status\r\nContent-Type: application/json\r\n"
                                  + "Content-Length: " + std::to_string (body.size()) + "\r\nConnection: close\r\n\r\n"
                                  + body;
            client->write (response.data(), static_cast<int> (response.size()));
        }
    }

    juce::StreamingSocket listener;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> heads;
    bool holding = false;
    int replyStatus = 200;
    std::string replyBody;
};

} // namespace korvane::appkit::testing
