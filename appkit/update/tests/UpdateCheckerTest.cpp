/*
 * Tests the update checker from its parsing rules up to whole checks over a local HTTP connection.
 * The first tests call the version, reply and notes functions directly. The threaded ones build a
 * checker from configFor(), which redirects its requests to a TestServer, and mostly run it
 * through checkOnce(), which pumps the message queue until the result is delivered. They then
 * compare that result with the request head the server recorded and with the keys left in a
 * temporary settings file. The framework's message queue has to exist before such a check runs,
 * which the global test environment sees to.
 */
#include "appkit/UpdateChecker.h"
#include "appkit/chrome/tests/MessagePump.h"
#include "appkit/update/GithubReply.h"
#include "appkit/update/MakerReply.h"
#include "appkit/update/Versions.h"
#include "appkit/update/tests/TestServer.h"
#include "tools/testing/Patience.h"
#include "tools/testing/ThreadedTest.h"

#include <gtest/gtest.h>


namespace korvane::appkit
{
namespace
{

/** The framework's message queue, for the checker's deliveries. Its end also stops the framework's
    timer thread and everything else it deletes at shutdown: left running past the program's end, that
    thread takes a lock the program's statics have already destroyed. */
class MessagesEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { framework.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
};

// Registered while statics are initialised, so before the tests run. GoogleTest takes ownership of
// the environment and deletes it; the variable exists just to make the call happen.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new MessagesEnvironment);

/** A settings file in a temporary folder of the test's own. */
struct TemporarySettings
{
    TemporarySettings()
    {
        // The folder member is declared before the file, so its path is already chosen here. The
        // directory is made first so that the settings file has somewhere to save.
        folder.createDirectory();
        juce::PropertiesFile::Options options;
        file = std::make_unique<juce::PropertiesFile> (folder.getChildFile ("test.settings"), options);
    }

    ~TemporarySettings()
    {
        // The settings file saves itself when it goes: close it first, or it writes the folder back.
        file.reset();
        folder.deleteRecursively();
    }

    // The random number and the search for an unused name keep test runs that overlap from sharing
    // a folder.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("update-checker-" + juce::String (juce::Random::getSystemRandom().nextInt()), "");
    std::unique_ptr<juce::PropertiesFile> file;
};

/** The desktop's configuration, its requests sent to the test server. */
UpdateChecker::Config configFor (testing::TestServer* server, juce::PropertiesFile* settings)
{
    UpdateChecker::Config config;
    config.productName = "Vantrel";
    config.version = "1.0.0";
    config.productKey = "vantrel";
    config.productPage = "https://mirrowen.com/vantrel";
    // The checker asks for its settings through a function. A null pointer here makes a checker
    // that has no settings to read or write.
    config.settings = [settings] { return settings; };
    // Under a sanitizer a reply of a megabyte read in 1 KiB pieces takes longer than 2 s.
    config.timeoutMs = static_cast<int> (orvello::vantrel::testing::patience (std::chrono::milliseconds (2000)).count());

    // With no server the request factory is left as Config has it. Callers that pass null either
    // put in a factory of their own or send no request.
    if (server != nullptr)
    {
        // The port is copied into the factory, so the factory does not depend on the server
        // pointer later.
        const int port = server->port();
        config.makeRequest = [port] (const juce::URL& url, const juce::String& headers, int timeoutMs) {
            const juce::URL local ("http://127.0.0.1:" + juce::String (port) + "/" + url.getSubPath (true));
            return std::make_unique<UpdateChecker::WebRequest> (local, headers, timeoutMs);
        };
    }

    return config;
}

/** Runs one check and waits for its delivery. */
std::optional<UpdateChecker::Result> checkOnce (UpdateChecker& checker)
{
    std::optional<UpdateChecker::Result> delivered;
    checker.check ([&] (UpdateChecker::Result r) { delivered = r; });
    // The delivery arrives through the message queue, so this thread has to pump it; simply
    // blocking would keep the callback from running. If time runs out the result is empty, which
    // is why callers assert it before reading it.
    testing::pumpUntil ([&] { return delivered.has_value(); },
                        static_cast<int> (orvello::vantrel::testing::patience (std::chrono::seconds (20)).count()));
    return delivered;
}

TEST (UpdateVersions, NewerOnlyForWellFormedGreaterVersions)
{
    struct Case
    {
        const char* candidate;
        bool newer;
    };

    const Case cases[] = { { "1.2.4", true },   { "1.3.0", true },   { "V1.3.0", true },  { "v1.2.4", true },
                           { "1.2.3", false },  { "1.2", false },    { "1.2.3.4", false }, { "1.2.3-x", false },
                           { "0.0.0", false },  { "", false },       { "v", false },      { "1.2.1234567", false },
                           { "1..3", false },   { "1.2.2", false } };

    for (const auto& c : cases)
        EXPECT_EQ (UpdateChecker::isNewer ("1.2.3", c.candidate), c.newer) << c.candidate;

    EXPECT_TRUE (UpdateChecker::isNewer ("", "0.0.1"));
    // The suffix makes the current version malformed, so a well-formed candidate counts as newer
    // even though 1.0.1 is below 1.2.3.
    EXPECT_TRUE (UpdateChecker::isNewer ("1.2.3-beta.1", "1.0.1"));
    EXPECT_FALSE (UpdateChecker::isNewer ("", "0.0.0"));
}

TEST (UpdateVersions, QueryAndStrictForms)
{
    EXPECT_EQ (update::queryVersion ("1.0.0"), "1.0.0");
    EXPECT_EQ (update::queryVersion ("v1.2"), "1.2.0");
    EXPECT_EQ (update::queryVersion ("1.2.3-beta"), "1.2.3");
    EXPECT_EQ (update::queryVersion ("1.2.3.4"), "1.2.3");
    // One number of seven digits discards the whole version, not just that part, so the leading 1
    // is lost as well.
    EXPECT_EQ (update::queryVersion ("1.1234567.3"), "0.0.0");
    EXPECT_EQ (update::queryVersion (""), "0.0.0");

    EXPECT_TRUE (update::parseStrictVersion ("1.0.1"));
    EXPECT_TRUE (update::parseStrictVersion ("10.0.0"));
    for (const auto* text : { "01.0.1", "v1.0.1", "1.0", "0.0.0", "1.00.1", "1.0.1 " })
        EXPECT_FALSE (update::parseStrictVersion (text)) << text;
}

TEST (MakerReply, AcceptsTheFlatReplyAndRefusesEverythingElse)
{
    const auto reply = update::readMakerReply (R"({"schema":1,"latest":"1.0.1","outdated":true})");
    ASSERT_TRUE (reply);
    EXPECT_EQ (reply->latest, "1.0.1");
    EXPECT_FALSE (reply->url);
    EXPECT_TRUE (reply->notes.empty());

    // Whitespace around tokens, members the reader does not know, and a null for the notes are all
    // acceptable. The unknown values must still be valid JSON, here a signed number with an
    // exponent and two escapes.
    EXPECT_TRUE (update::readMakerReply (" \r\n{ \"schema\" : 1 , \"latest\":\"2.0.0\",\"outdated\":false,\"notes\":null,"
                                         "\"x\":-0.5e+3,\"y\":\"\\/\"} "));

    // The reply may hold 32 members. Three are here and the loop adds 29, m0 to m28, which makes
    // 32 and passes; adding m29 makes 33 and is refused.
    std::string many = R"({"schema":1,"latest":"1.0.1","outdated":true)";
    for (int i = 0; i < 29; ++i)
        many += ",\"m" + std::to_string (i) + "\":0";
    EXPECT_TRUE (update::readMakerReply (many + "}"));
    EXPECT_FALSE (update::readMakerReply (many + ",\"m29\":0}"));

    // These fall into groups: versions outside the strict form, members of the wrong type, a
    // repeated or missing member, nested values even under an unknown name, broken JSON syntax,
    // and strings with bad escapes, unpaired surrogates, raw control characters or invalid UTF-8.
    // An unknown member is therefore checked as closely as a known one. The number
    // 9007199254740992 is 2^53, one past the largest accepted integer.
    const char* const refused[] = {
        R"({"schema":1,"latest":"01.0.1","outdated":true})",
        R"({"schema":1,"latest":"v1.0.1","outdated":true})",
        R"({"schema":1,"latest":"1.0","outdated":true})",
        R"({"schema":"1","latest":"1.0.1","outdated":true})",
        R"({"schema":1.0,"latest":"1.0.1","outdated":true})",
        R"({"schema":2,"latest":"1.0.1","outdated":true})",
        R"({"schema":1,"latest":"1.0.1","latest":"1.0.2","outdated":true})",
        R"({"schema":1,"latest":"1.0.1","outdated":true,"x":{}})",
        R"({"schema":1,"latest":"1.0.1","outdated":true,"x":[1]})",
        R"({"schema":1,"latest":"1.0.1","outdated":"yes"})",
        R"({"schema":1,"latest":"1.0.1"})",
        R"({"schema":1,"latest":"1.0.1","outdated":true,})",
        R"({"schema":1,"latest":"1.0.1","outdated":true}x)",
        R"({"schema":1 "latest":"1.0.1","outdated":true})",
        R"({"schema":1,"latest":"1.0.1","outdated":True})",
        R"({"schema":1,"latest":"1.0.1","outdated":true,"notes":5})",
        R"({"schema":1,"latest":"1.0.1","outdated":true,"n":9007199254740992})",
        R"({"schema":1,"latest":"1.0.1","outdated":true,"n":01})",
        R"({"schema":1,"latest":"1.0.1","outdated":true,"n":-})",
        R"({"schema":1,"latest":"1.0.1","outdated":true,"s":"\u0000"})",
        R"({"schema":1,"latest":"1.0.1","outdated":true,"s":"\udc00"})",
        R"({"schema":1,"latest":"1.0.1","outdated":true,"s":"\ud800x"})",
        R"({"schema":1,"latest":"1.0.1","outdated":true,"s":"\q"})",
        R"({"schema":1,"latest":"1.0.1","outdated":true,"s":"open})",
        "{\"schema\":1,\"latest\":\"1.0.1\",\"outdated\":true,\"s\":\"\xc0\xaf\"}",
        "{\"schema\":1,\"latest\":\"1.0.1\",\"outdated\":true,\"s\":\"tab\there\"}",
        "[1]",
        "",
    };

    for (const auto* body : refused)
        EXPECT_FALSE (update::readMakerReply (body)) << body;

    // The object itself is 45 characters long. The explicit length takes in the NUL after it,
    // which a view built from the pointer alone would stop at, and so shows that trailing NULs are
    // refused.
    EXPECT_FALSE (update::readMakerReply (std::string_view ("{\"schema\":1,\"latest\":\"1.0.1\",\"outdated\":true}\0", 47)));
    // The counterpart of the refused cases: 2^53 - 1 is still accepted, and so is a surrogate pair
    // in the right order.
    EXPECT_TRUE (update::readMakerReply (R"({"schema":1,"latest":"1.0.1","outdated":true,"n":9007199254740991,"s":"\ud83c\udfb5 \u00e9"})"));
}

TEST (MakerReply, ReleasePagesStayOnTheSite)
{
    const std::string site = "https://mirrowen.com";
    EXPECT_TRUE (update::passesReleasePageRule (site, "https://mirrowen.com/vantrel/1.0.1"));
    // The host is compared without regard to case, and a query may follow it directly, without a
    // slash.
    EXPECT_TRUE (update::passesReleasePageRule (site, "https://MIRROWEN.com?x=1"));
    EXPECT_TRUE (update::passesReleasePageRule (site, "https://mirrowen.com"));

    // Each address breaks one condition: another host, a port, plain http, a host that merely
    // begins with the site's name, a space, and user information before the host.
    for (const auto* url : { "https://other.com/x", "https://mirrowen.com:8443/x", "http://mirrowen.com/x",
                             "https://mirrowen.com.evil.org/x", "https://mirrowen.com/a b", "https://user@mirrowen.com/" })
        EXPECT_FALSE (update::passesReleasePageRule (site, url)) << url;

    // The address is 21 + 2048 = 2069 characters long and is refused for its length; its
    // characters and host are fine.
    EXPECT_FALSE (update::passesReleasePageRule (site, "https://mirrowen.com/" + std::string (2048, 'a')));
    // The site must pass its own rule first. A site with a trailing slash fails, although the
    // address begins with it.
    EXPECT_FALSE (update::passesReleasePageRule ("https://mirrowen.com/", "https://mirrowen.com//x"));

    // A site is https and a bare lower-case host: no port, no path, no final dot, and no label
    // that starts with a hyphen.
    for (const auto* bad : { "http://mirrowen.com", "https://", "https://-a.com", "https://a.com.", "https://A.com",
                             "https://a.com:80", "https://a.com/x" })
        EXPECT_FALSE (update::passesSiteRule (bad)) << bad;
}

TEST (MakerReply, NotesAreCleaned)
{
    EXPECT_EQ (update::cleanNotes (std::string (5000, 'a')).length(), 1000);
    // The direction-control character is removed without leaving a gap. The literal is split
    // because d, e and f are hex digits and would otherwise be read as part of the escape before
    // them; the same goes for the d in the case with \xff below.
    EXPECT_EQ (update::cleanNotes ("abc\xe2\x80\xae" "def"), "abcdef");
    // Tab and carriage return each end up as a space, the control byte leaves nothing behind, and
    // both ends are trimmed.
    EXPECT_EQ (update::cleanNotes ("  \n a\tb\rc\x01\n  "), "a b c");
    // Text is kept up to the first byte that is not valid UTF-8, and everything after it is
    // dropped.
    EXPECT_EQ (update::cleanNotes ("ok\xff" "dropped"), "ok");
    EXPECT_EQ (update::cleanNotes (""), "");
}

TEST (GithubReply, TakesTheNewestStableReleaseWithThePrefix)
{
    // Traced through the list: 2.0.0 is a prerelease, other-9.0.0 lacks the prefix and 1.5.0 is a
    // draft, so 1.4.0 is the greatest left, its surrounding spaces ignored. The later entry with
    // the same version does not replace it, so the name stays "Spring". The last two entries give
    // no usable version.
    const auto list = R"([
        {"tag_name":"app-v2.0.0","prerelease":true,"html_url":"https://github.com/o/r/releases/tag/app-v2.0.0"},
        {"tag_name":"other-9.0.0","html_url":"x"},
        {"tag_name":"app-1.5.0","draft":true},
        {"tag_name":" app-v1.4.0 ","name":"Spring","html_url":"https://github.com/o/r/releases/tag/app-v1.4.0"},
        {"tag_name":"app-1.4.0","name":"Later equal"},
        {"tag_name":"app-0.0.0"},
        {"tag_name":"app-"}
    ])";

    const auto release = update::readGithubReply (list, "o/r", "app-");
    ASSERT_TRUE (release);
    EXPECT_EQ (release->latest, "1.4.0");
    EXPECT_EQ (release->name, "Spring");
    EXPECT_EQ (release->url, "https://github.com/o/r/releases/tag/app-v1.4.0");

    // With an empty prefix the reply is one release object, not a list. It has no html_url here,
    // so the repository's latest-release page stands in.
    const auto latest = update::readGithubReply (R"({"tag_name":"v2.1.0","name":"Two"})", "o/r", "");
    ASSERT_TRUE (latest);
    EXPECT_EQ (latest->latest, "2.1.0");
    EXPECT_EQ (latest->url, "https://github.com/o/r/releases/latest");

    EXPECT_FALSE (update::readGithubReply (R"({"tag_name":"2.1"})", "o/r", ""));
    // The prefix decides which shape is expected: a list without a prefix is refused, and so is a
    // single object with one.
    EXPECT_FALSE (update::readGithubReply (R"([{"tag_name":"v2.1.0"}])", "o/r", ""));
    EXPECT_FALSE (update::readGithubReply (R"({"tag_name":"v2.1.0"})", "o/r", "app-"));
    EXPECT_FALSE (update::readGithubReply (R"([{"tag_name":"other-1.0.0"}])", "o/r", "app-"));
    EXPECT_FALSE (update::readGithubReply ("not json", "o/r", ""));
    // Half a million nested arrays must be turned down without recursing to that depth, which
    // would exhaust the stack and end the whole test program.
    EXPECT_FALSE (update::readGithubReply (std::string (500'000, '[') + std::string (500'000, ']'), "o/r", ""));
}

THREADED_TEST (UpdateChecker, AsksTheMakersEndpointAndStoresANewerRelease)
{
    testing::TestServer server;
    server.answer (200, R"({"schema":1,"latest":"1.0.1","outdated":true})");
    TemporarySettings settings;
    UpdateChecker checker (configFor (&server, settings.file.get()));

    // Nothing is stored in the new settings file yet, so a check is due at once.
    EXPECT_TRUE (checker.due());
    EXPECT_FALSE (checker.knowsNewer());
    EXPECT_EQ (checker.host(), "mirrowen.com");

    const auto result = checkOnce (checker);
    ASSERT_TRUE (result);
    EXPECT_TRUE (result->ok);
    EXPECT_TRUE (result->newer);
    EXPECT_TRUE (result->answered);
    EXPECT_EQ (result->latest, "1.0.1");
    // The reply carries no url, so the result falls back to the configured product page.
    EXPECT_EQ (result->url, "https://mirrowen.com/vantrel");
    EXPECT_EQ (result->notes, "");

    const auto head = server.waitForRequest();
    EXPECT_EQ (head.substr (0, head.find ("\r\n")), "GET /api/latest?product=vantrel&v=1.0.0 HTTP/1.1");
    EXPECT_NE (head.find ("User-Agent: Vantrel-UpdateChecker\r\n"), std::string::npos) << head;
    EXPECT_NE (head.find ("Accept: application/json\r\n"), std::string::npos) << head;

    EXPECT_TRUE (checker.knowsNewer());
    EXPECT_EQ (settings.file->getValue ("updateLastSeenLatest"), "1.0.1");
    // The check just made stored its time, so the next one is not due yet.
    EXPECT_FALSE (checker.due());

    // A later check without a newer release forgets the remembered one.
    server.answer (200, R"({"schema":1,"latest":"1.0.0","outdated":false,"url":"https://mirrowen.com/notes"})");
    const auto again = checkOnce (checker);
    ASSERT_TRUE (again);
    EXPECT_TRUE (again->ok);
    EXPECT_FALSE (again->newer);
    // The reply's own page is passed on even when there is no newer release.
    EXPECT_EQ (again->url, "https://mirrowen.com/notes");
    EXPECT_FALSE (checker.knowsNewer());
    EXPECT_FALSE (settings.file->containsKey ("updateLastSeenLatest"));
}

THREADED_TEST (UpdateChecker, AsksGithubWithoutAProductKeyAndAFailureDoesNotCount)
{
    testing::TestServer server;
    server.answer (200, R"({"tag_name":"v1.1.0","name":"Autumn","html_url":"https://github.com/o/r/releases/tag/v1.1.0"})");
    TemporarySettings settings;
    auto config = configFor (&server, settings.file.get());
    // An empty product key together with a repository makes the checker ask GitHub instead of the
    // maker's endpoint.
    config.productKey = {};
    config.repository = "o/r";
    UpdateChecker checker (config);
    EXPECT_EQ (checker.host(), "github.com");

    const auto result = checkOnce (checker);
    ASSERT_TRUE (result);
    EXPECT_TRUE (result->ok);
    EXPECT_TRUE (result->newer);
    EXPECT_EQ (result->latest, "1.1.0");
    // For a GitHub release the notes are the release's name.
    EXPECT_EQ (result->notes, "Autumn");
    EXPECT_EQ (result->url, "https://github.com/o/r/releases/tag/v1.1.0");

    const auto head = server.waitForRequest();
    EXPECT_EQ (head.substr (0, head.find ("\r\n")), "GET /repos/o/r/releases/latest HTTP/1.1");
    EXPECT_NE (head.find ("Accept: application/vnd.github+json\r\n"), std::string::npos) << head;
    EXPECT_NE (head.find ("X-GitHub-Api-Version: 2022-11-28\r\n"), std::string::npos) << head;

    // A second settings file, so that the missing check time below says something about the
    // failing checker and not about the successful one before it.
    TemporarySettings fresh;
    auto failing = configFor (&server, fresh.file.get());
    failing.productKey = {};
    failing.repository = "o/r";
    server.answer (500, "no");
    UpdateChecker refused (failing);
    const auto failed = checkOnce (refused);
    ASSERT_TRUE (failed);
    EXPECT_FALSE (failed->ok);
    EXPECT_TRUE (failed->answered);
    // A failed GitHub check stores no time even though the server answered. The maker's endpoint
    // is treated differently: there a 500 does count as a check.
    EXPECT_FALSE (fresh.file->containsKey ("updateLastCheckEpoch"));

    // The status is 200 this time, but the name holds invalid UTF-8, so the reply is answered and
    // still not ok.
    server.answer (200, "{\"tag_name\":\"v1.1.0\",\"name\":\"\xc0\xaf\"}");
    const auto malformed = checkOnce (refused);
    ASSERT_TRUE (malformed);
    EXPECT_FALSE (malformed->ok);
    EXPECT_TRUE (malformed->answered);
}

THREADED_TEST (UpdateChecker, ABadKeyOrSiteSendsNothing)
{
    // One half of each pair is bad: a key with a capital, a key that starts with a hyphen, a site
    // on plain http, a site with a trailing slash.
    for (const auto& [key, site] : { std::pair { "Vantrel", "https://mirrowen.com" }, { "-v", "https://mirrowen.com" },
                                     { "vantrel", "http://mirrowen.com" }, { "vantrel", "https://mirrowen.com/" } })
    {
        testing::TestServer server;
        TemporarySettings settings;
        auto config = configFor (&server, settings.file.get());
        config.productKey = key;
        config.site = site;
        UpdateChecker checker (config);

        const auto result = checkOnce (checker);
        ASSERT_TRUE (result);
        EXPECT_FALSE (result->ok);
        EXPECT_FALSE (result->answered);
        // Read after the delivery, when the check is over, so a count of 0 means that nothing was
        // sent rather than not sent yet.
        EXPECT_EQ (server.requests(), 0) << key << " " << site;
        EXPECT_FALSE (settings.file->containsKey ("updateLastCheckEpoch"));
    }
}

THREADED_TEST (UpdateChecker, AServerErrorCountsAsACheckARefusedPortDoesNot)
{
    testing::TestServer server;
    server.answer (500, "oops");
    TemporarySettings settings;
    UpdateChecker checker (configFor (&server, settings.file.get()));

    const auto failed = checkOnce (checker);
    ASSERT_TRUE (failed);
    EXPECT_FALSE (failed->ok);
    EXPECT_TRUE (failed->answered);
    // The endpoint was reached, so the time is stored despite the error, and the checker does not
    // ask again at once.
    EXPECT_TRUE (settings.file->containsKey ("updateLastCheckEpoch"));
    EXPECT_FALSE (checker.due());

    // A port nobody listens on: no answer, nothing stored, the next start asks again.
    TemporarySettings fresh;
    auto config = configFor (nullptr, fresh.file.get());
    // Binding to port 0 yields a port that was free a moment ago; closing the probe leaves it
    // without a listener, so that connecting to it is refused.
    juce::StreamingSocket probe;
    probe.createListener (0, "127.0.0.1");
    const int closedPort = probe.getBoundPort();
    probe.close();
    config.makeRequest = [closedPort] (const juce::URL& url, const juce::String& headers, int timeoutMs) {
        return std::make_unique<UpdateChecker::WebRequest> (
            juce::URL ("http://127.0.0.1:" + juce::String (closedPort) + "/" + url.getSubPath (true)), headers, timeoutMs);
    };
    UpdateChecker offline (config);
    const auto unanswered = checkOnce (offline);
    ASSERT_TRUE (unanswered);
    EXPECT_FALSE (unanswered->ok);
    EXPECT_FALSE (unanswered->answered);
    EXPECT_FALSE (fresh.file->containsKey ("updateLastCheckEpoch"));
    EXPECT_TRUE (offline.due());
}

THREADED_TEST (UpdateChecker, RefusesRepliesOfTheWrongSizeOrShape)
{
    struct Case
    {
        std::string body;
        bool ok;
    };

    const std::string head = R"({"schema":1,"latest":"1.0.1","outdated":true,"notes":")";
    const std::string tail = "\"}";
    // Pads the notes so that the whole body has exactly the given size. The fixed parts take 54 +
    // 2 characters, so a total of 1,048,575 needs 1,048,519 letters. The total must not be smaller
    // than the fixed parts, or the unsigned subtraction wraps.
    const auto sized = [&] (size_t total) { return head + std::string (total - head.size() - tail.size(), 'n') + tail; };

    // The limit lies just below 1 MiB: 1,048,575 bytes pass and 1,048,576 are refused. The last
    // body is small and valid JSON but lacks the required members.
    const Case cases[] = { { sized (1'048'575), true }, { sized (1'048'576), false }, { "{}", false } };

    for (const auto& c : cases)
    {
        testing::TestServer server;
        server.answer (200, c.body);
        TemporarySettings settings;
        UpdateChecker checker (configFor (&server, settings.file.get()));
        const auto result = checkOnce (checker);
        ASSERT_TRUE (result);
        EXPECT_EQ (result->ok, c.ok) << c.body.size();
        EXPECT_TRUE (result->answered);

        // The huge notes were read in full and then cut to 1000 characters.
        if (c.ok)
            EXPECT_EQ (result->notes.length(), 1000);
    }
}

THREADED_TEST (UpdateChecker, AnOffSiteUrlGivesTheProductPage)
{
    for (const auto* url : { "https://evil.org/x", "https://mirrowen.com:8443/x", "http://mirrowen.com/x" })
    {
        testing::TestServer server;
        server.answer (200, std::string (R"({"schema":1,"latest":"1.0.1","outdated":true,"url":")") + url + "\"}");
        UpdateChecker checker (configFor (&server, nullptr));
        const auto result = checkOnce (checker);
        // The bad address does not spoil the reply: the check is still ok, and just the page is
        // replaced.
        ASSERT_TRUE (result && result->ok) << url;
        EXPECT_EQ (result->url, "https://mirrowen.com/vantrel") << url;
    }
}

THREADED_TEST (UpdateChecker, CheckReturnsAtOnceAndTwoChecksDeliverOnceToTheSecond)
{
    testing::TestServer server;
    // Held before the first check, so that its request is certain to be still open when the second
    // check begins.
    server.hold();
    server.answer (200, R"({"schema":1,"latest":"1.0.1","outdated":true})");
    UpdateChecker checker (configFor (&server, nullptr));

    int first = 0, second = 0;
    checker.check ([&] (UpdateChecker::Result) { ++first; });
    // Waits until the request is really under way; otherwise the second call could come before
    // anything was sent.
    ASSERT_FALSE (server.waitForRequest().empty());
    checker.check ([&] (UpdateChecker::Result) { ++second; });
    server.release();

    EXPECT_TRUE (testing::pumpUntil ([&] { return second == 1; }));
    // Runs whatever is still queued, so that a late delivery to the first callback would show in
    // the count below.
    testing::pump();
    EXPECT_EQ (first, 0);
    // The second check took over the running request instead of sending its own.
    EXPECT_EQ (server.requests(), 1);
}

THREADED_TEST (UpdateChecker, ACheckStartedRightAfterADeliveryIsDeliveredToo)
{
    testing::TestServer server;
    server.answer (200, R"({"schema":1,"latest":"1.0.1","outdated":true})");
    UpdateChecker checker (configFor (&server, nullptr));

    int delivered = 0;
    // The callback starts the next check from inside its own delivery, so the checker must be
    // ready for a new one by the time it calls back. It is a named std::function because it has to
    // pass itself on; the third delivery starts nothing more.
    std::function<void (UpdateChecker::Result)> again = [&] (UpdateChecker::Result) {
        if (++delivered < 3)
            checker.check (again);
    };

    checker.check (again);
    EXPECT_TRUE (testing::pumpUntil ([&] { return delivered == 3; }));
    EXPECT_EQ (server.requests(), 3);
}

THREADED_TEST (UpdateChecker, DestructionMidRequestReturnsWellInsideTheTimeout)
{
    testing::TestServer server;
    server.hold();
    auto config = configFor (&server, nullptr);
    // Set to twice the 15 s allowed below, so a destructor that sat out the timeout would fail the
    // test.
    config.timeoutMs = 30000;
    bool delivered = false;

    const auto started = juce::Time::getMillisecondCounterHiRes();
    {
        // The inner scope ends the checker while the server still holds its request, so the
        // measured time includes its destructor.
        UpdateChecker checker (config);
        checker.check ([&] (UpdateChecker::Result) { delivered = true; });
        ASSERT_FALSE (server.waitForRequest().empty());
    }
    const auto took = juce::Time::getMillisecondCounterHiRes() - started;

    // A delivery queued before the destructor ran would be carried out here, after the checker is
    // gone; none may come.
    testing::pump();
    EXPECT_FALSE (delivered);
    EXPECT_LT (took, 15000.0);
}

TEST (UpdateChecker, ConstructionForgetsAVersionThatIsNotNewer)
{
    TemporarySettings settings;
    // The running version is 1.0.0 as well, so the remembered one is not newer and the constructor
    // removes it.
    settings.file->setValue ("updateLastSeenLatest", "1.0.0");
    settings.file->saveIfNeeded();
    UpdateChecker stale (configFor (nullptr, settings.file.get()));
    EXPECT_FALSE (settings.file->containsKey ("updateLastSeenLatest"));

    settings.file->setValue ("updateLastSeenLatest", "1.0.1");
    settings.file->saveIfNeeded();
    UpdateChecker fresh (configFor (nullptr, settings.file.get()));
    EXPECT_TRUE (fresh.knowsNewer());

    auto config = configFor (nullptr, settings.file.get());
    // The timeout is kept within 1000 to 30000 ms: 10 is raised to the lower end and 99999 lowered
    // to the upper.
    config.timeoutMs = 10;
    EXPECT_EQ (UpdateChecker (config).config().timeoutMs, 1000);
    config.timeoutMs = 99999;
    EXPECT_EQ (UpdateChecker (config).config().timeoutMs, 30000);
}

THREADED_TEST (UpdateChecker, DueFollowsTheStoredTimeAndTheSwitch)
{
    TemporarySettings settings;
    auto config = configFor (nullptr, settings.file.get());
    // A factory that returns no request stands for a check that cannot be sent; it is still
    // delivered, as unanswered.
    config.makeRequest = [] (const juce::URL&, const juce::String&, int) { return std::unique_ptr<UpdateChecker::Request>(); };
    UpdateChecker checker (config);

    // A stored time one hour in the future counts as recent, so no check is due.
    settings.file->setValue ("updateLastCheckEpoch", juce::String (juce::Time::currentTimeMillis() + 3'600'000));
    EXPECT_FALSE (checker.due());
    EXPECT_FALSE (checker.checkIfDue ({}));

    // A day is 86,400,000 ms, so this check is one millisecond older than that and a new one is
    // due.
    settings.file->setValue ("updateLastCheckEpoch", juce::String (juce::Time::currentTimeMillis() - 86'400'001));
    EXPECT_TRUE (checker.due());
    // The stored time is still more than a day old, so it is the switch that makes checkIfDue()
    // refuse.
    settings.file->setValue ("updateAutoCheck", false);
    EXPECT_FALSE (checker.checkIfDue ({}));
    settings.file->removeValue ("updateAutoCheck");

    std::optional<UpdateChecker::Result> delivered;
    EXPECT_TRUE (checker.checkIfDue ([&] (UpdateChecker::Result r) { delivered = r; }));
    testing::pumpUntil ([&] { return delivered.has_value(); });
    ASSERT_TRUE (delivered);
    EXPECT_FALSE (delivered->answered);

    // Without settings a check counts as due, yet checkIfDue() does not start one.
    UpdateChecker unset (configFor (nullptr, nullptr));
    EXPECT_TRUE (unset.due());
    EXPECT_FALSE (unset.checkIfDue ({}));
}

} // namespace
} // namespace korvane::appkit
