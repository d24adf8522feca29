// The coaching client against a local HTTPS server standing in for the service: the request as
// it arrives, byte for byte, and every kind of answer the client must read or refuse.

#include "Coaching/AnthropicProvider.h"
#include "Coaching/CoachingError.h"
#include "Coaching/CurlTransport.h"
#include "CoachingTestSupport.h"
#include "LocalServerTest.h"
#include "SwingModel/Cancellation.h"
#include "SwingModel/JsonCoding.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace Coaching;
using CoachingTest::LocalCoachingServer;
using CoachingTest::messageReply;
using CoachingTest::toolUse;
using nlohmann::json;
using SwingModel::CoachingSeverity;

namespace {

class AnthropicProviderTest : public CoachingTest::LocalServerTest {
protected:
    static std::shared_ptr<HttpTransport> transport(std::size_t maximumReplyBytes = 16 << 20)
    {
        return std::make_shared<CurlTransport>(
            CurlTransport::Options{server().certificateAuthorities(), maximumReplyBytes});
    }

    static AnthropicProvider provider(const std::string& name, const std::string& key = "sk-test",
                                      FaultLibrary library = CoachingTest::threeFaults(),
                                      std::chrono::milliseconds timeout = std::chrono::seconds(20),
                                      std::shared_ptr<HttpTransport> session = transport())
    {
        return AnthropicProvider(key, std::move(session), std::move(library),
                                 {server().endpoint(name), timeout});
    }

    static std::vector<CoachingContract::Frame> oneFrame()
    {
        return {{"P4", "Top of backswing", 37, {0xFF, 0xD8, 0xFF}}};
    }

    static CoachingContract::Facts plainFacts()
    {
        CoachingContract::Facts facts;
        facts.framesPerSecond = 60;
        return facts;
    }

    /// Asks about one still, answered by `reply` under `name`.
    static SwingModel::CoachingReport ask(const std::string& name, const std::string& reply,
                                          int status = 200)
    {
        server().reply(name, status, reply);
        return provider(name).report(oneFrame(), plainFacts(), "2026-05-01T10:00:00.000Z", {});
    }

    /// The body of the recorded request, parsed, and its header block.
    struct Received {
        std::string head;
        std::string body;
        json document;
    };
    static Received received(const std::string& name)
    {
        const auto raw = server().request(name);
        if (!raw)
            return {};
        const auto split = raw->find("\r\n\r\n");
        Received r{raw->substr(0, split + 2), raw->substr(split + 4), {}};
        r.document = json::parse(r.body);
        return r;
    }
};

std::size_t scalars(const std::string& text)
{
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

/// Each header line of the block.
std::vector<std::string> headerLines(const std::string& head)
{
    std::vector<std::string> lines;
    std::size_t at = head.find("\r\n") + 2; // after the request line
    while (at < head.size()) {
        const auto end = head.find("\r\n", at);
        lines.push_back(head.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

std::string simpleTool()
{
    return messageReply(
        json::array({toolUse({{"summary", "Solid."},
                              {"faults", json::array({{{"fault_id", "sway"},
                                                       {"observation", "Hips slide at P2."},
                                                       {"severity", "major"}}})}})}));
}

TEST_F(AnthropicProviderTest, SwingRequestArrivesAsWritten)
{
    server().reply("swing", 200, simpleTool());
    std::vector<std::uint8_t> large(1000);
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<std::uint8_t>(i * 7);
    const std::vector<CoachingContract::Frame> frames{
        {"P1", "Address", 0, {'M', 'a'}},
        {"P4", "Top of backswing", 37, {0xFF, 0xD8, 0xFF}},
        {"P2/P3", "Takeaway · Lead arm parallel, back", 12, large}};
    CoachingContract::Facts facts{"Driver",
                                  "down the line, from behind the golfer",
                                  "dtl",
                                  "right",
                                  240,
                                  {{"Tempo (backswing : downswing)", "3.1 : 1"},
                                   {"Backswing", "0.81 s"},
                                   {"Downswing", "0.26 s"}}};
    provider("swing", "sk-ant-123").report(frames, facts, "2026-05-01T10:00:00.000Z", {});

    const auto r = received("swing");
    ASSERT_FALSE(r.body.empty());
    EXPECT_TRUE(server().request("swing")->starts_with("POST /swing/v1/messages HTTP/1.1\r\n"));
    const auto lines = headerLines(r.head);
    for (const std::string& wanted : std::vector<std::string>{
             "Content-Type: application/json", "x-api-key: sk-ant-123",
             "anthropic-version: 2023-06-01", "Content-Length: " + std::to_string(r.body.size())})
        EXPECT_EQ(std::ranges::count(lines, wanted), 1) << wanted;
    for (const auto& line : lines) {
        EXPECT_FALSE(line.starts_with("Expect")) << line;
        EXPECT_FALSE(line.starts_with("Transfer-Encoding")) << line;
        if (line.starts_with("Content-Type") || line.starts_with("content-type")) {
            EXPECT_EQ(line, "Content-Type: application/json");
        }
    }
    // Compact: no line break outside the strings, which JSON writes escaped.
    EXPECT_EQ(r.body.find('\n'), std::string::npos);

    const json& body = r.document;
    EXPECT_EQ(body["model"], "claude-opus-5");
    EXPECT_TRUE(body["max_tokens"].is_number_integer());
    EXPECT_EQ(body["max_tokens"], 8000);
    EXPECT_EQ(body["tool_choice"], json({{"type", "tool"}, {"name", "report_swing"}}));
    const std::string system = body["system"];
    EXPECT_EQ(scalars(system), 729u);
    EXPECT_EQ(system.size(), 731u);
    EXPECT_TRUE(
        system.starts_with("You are a golf coach looking at stills from one swing, taken "
                           "at the P-positions the app detected.\n\nSay what you can see."));
    EXPECT_TRUE(system.ends_with("could be done at the range or at home."));

    ASSERT_EQ(body["messages"].size(), 1u);
    EXPECT_EQ(body["messages"][0]["role"], "user");
    const json& content = body["messages"][0]["content"];
    ASSERT_EQ(content.size(), 7u);
    EXPECT_EQ(content[0], json({{"type", "text"},
                                {"text", "Here is one golf swing, at its named P-positions.\n"
                                         "Club: Driver.\n"
                                         "Camera: down the line, from behind the golfer.\n"
                                         "Golfer: right-handed.\n"
                                         "Filmed at 240 frames a second.\n"
                                         "\n"
                                         "Measured, by the app and by a launch monitor:\n"
                                         "- Tempo (backswing : downswing): 3.1 : 1\n"
                                         "- Backswing: 0.81 s\n"
                                         "- Downswing: 0.26 s"}}));
    EXPECT_EQ(content[1], json({{"type", "text"}, {"text", "P1 — Address (frame 0)"}}));
    EXPECT_EQ(content[3], json({{"type", "text"}, {"text", "P4 — Top of backswing (frame 37)"}}));
    EXPECT_EQ(content[5]["text"], "P2/P3 — Takeaway · Lead arm parallel, back (frame 12)");
    const auto image = [](const std::string& data) {
        return json(
            {{"type", "image"},
             {"source", {{"type", "base64"}, {"media_type", "image/jpeg"}, {"data", data}}}});
    };
    EXPECT_EQ(content[2], image("TWE="));
    EXPECT_EQ(content[4], image("/9j/"));
    const std::string long64 = content[6]["source"]["data"];
    EXPECT_EQ(long64.size(), 1336u);
    EXPECT_EQ(long64.find_first_of("\r\n"), std::string::npos);
    EXPECT_TRUE(long64.starts_with("AAcOFRwjKjE4P0ZNVFti")) << long64.substr(0, 24);
    EXPECT_TRUE(long64.ends_with("UQ==")) << "1000 bytes leave one byte over, padded twice";

    const json expectedTool = json::parse(R"({
      "name": "report_swing",
      "description": "Report what is worth working on in this swing.",
      "input_schema": {
        "type": "object",
        "properties": {
          "summary": {"type": "string",
            "description": "Two or three sentences on the swing as a whole, addressed to the golfer."},
          "faults": {
            "type": "array",
            "description": "Between one and four things worth working on, most important first. Fewer is better than padding.",
            "items": {
              "type": "object",
              "properties": {
                "fault_id": {"type": "string", "enum": ["early_extension", "head_movement", "other"],
                  "description": "Which known fault this is. Use \"other\" only when none of them fits.\n- early_extension: Early extension. Hips move towards the ball\n- head_movement: Head moving. Head leaves its place"},
                "title": {"type": "string", "description": "Only when fault_id is \"other\": a few words naming it."},
                "observation": {"type": "string", "description": "What is visible, and where."},
                "drill": {"type": "string", "description": "One thing to practise."},
                "position": {"type": "string",
                  "enum": ["p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "p10"],
                  "description": "The position it is visible at."},
                "severity": {"type": "string", "enum": ["minor", "worthWorkingOn", "major"]}
              },
              "required": ["fault_id", "observation", "severity"]
            }
          }
        },
        "required": ["summary", "faults"]
      }
    })");
    ASSERT_EQ(body["tools"].size(), 1u);
    EXPECT_EQ(body["tools"][0], expectedTool);
    EXPECT_EQ(body.size(), 6u) << "model, max_tokens, system, tools, tool_choice, messages";
}

TEST_F(AnthropicProviderTest, ToolOffersTheFaultsOfTheView)
{
    struct Case {
        const char* name;
        std::optional<std::string> view;
        FaultLibrary library;
        json ids;
    };
    const Case cases[] = {
        {"face-on", "faceOn", CoachingTest::threeFaults(), {"sway", "head_movement", "other"}},
        {"no-view",
         std::nullopt,
         CoachingTest::threeFaults(),
         {"early_extension", "sway", "head_movement", "other"}},
        {"empty-catalogue", "dtl", FaultLibrary{}, {"other"}},
    };
    for (const auto& c : cases) {
        server().reply(c.name, 200, simpleTool());
        auto facts = plainFacts();
        facts.viewToken = c.view;
        provider(c.name, "k", c.library).report(oneFrame(), facts, "t", {});
        const json faultID = received(c.name).document["tools"][0]["input_schema"]["properties"]
                                                      ["faults"]["items"]["properties"]["fault_id"];
        EXPECT_EQ(faultID["enum"], c.ids) << c.name;
        if (c.library.faults.empty()) {
            EXPECT_EQ(faultID["description"],
                      "Which known fault this is. Use \"other\" only when none of them fits.\n");
        }
    }
}

TEST_F(AnthropicProviderTest, SessionRequestArrivesAsWritten)
{
    server().reply("session", 200, simpleTool());
    SwingModel::CoachingReport read{
        1,
        "claude-opus-5",
        "Steady tempo.",
        {{std::nullopt, "Grip", "Weak grip.", "", std::nullopt, CoachingSeverity::minor},
         {"sway", "Sway", "Hips slide.", "Stick drill", "p2", CoachingSeverity::major}},
        "2026-04-01T09:00:00.000Z"};
    CoachingContract::SessionBrief brief{"Range",
                                         1,
                                         {{"Swing 1", read}},
                                         {{"Carry", "150 yd (140–160 yd)"}},
                                         {"The golfer's feet are cut off."}};
    provider("session").sessionReport(brief, "2026-05-01T10:00:00.000Z", {});

    const json& body = received("session").document;
    const std::string system = body["system"];
    EXPECT_EQ(scalars(system), 827u);
    EXPECT_EQ(system.size(), 829u);
    EXPECT_TRUE(
        system.starts_with("You are a golf coach who has already looked at several swings"));
    EXPECT_TRUE(system.ends_with("say so plainly rather than working around it."));
    EXPECT_EQ(body["tools"][0]["description"], "Report what is worth working on in this swing.");
    EXPECT_EQ(body["tools"][0]["input_schema"]["properties"]["faults"]["items"]["properties"]
                  ["fault_id"]["enum"]
                      .size(),
              4u)
        << "every catalogue fault and other";
    EXPECT_EQ(body["messages"][0]["content"],
              json::array({{{"type", "text"},
                            {"text", "Session Range, 1 swings.\n"
                                     "1 of them have been looked at individually. Those reads "
                                     "follow.\n"
                                     "\n"
                                     "Across the session:\n"
                                     "- Carry: 150 yd (140–160 yd)\n"
                                     "\n"
                                     "About the footage itself:\n"
                                     "- The golfer's feet are cut off.\n"
                                     "\n"
                                     "## Swing 1\n"
                                     "Steady tempo.\n"
                                     "- [major] Sway (p2): Hips slide.\n"
                                     "- [minor] Grip (no position): Weak grip."}}}));
}

TEST_F(AnthropicProviderTest, ToolCallIsReadWhereverItStands)
{
    const json input{{"summary", "Good balance."},
                     {"faults", json::array({{{"fault_id", "head_movement"},
                                              {"observation", "Head drops at P7."},
                                              {"position", "p7"},
                                              {"severity", "minor"}}})}};
    const json text{{"type", "text"}, {"text", "Let me look."}};
    const struct {
        const char* name;
        json content;
    } cases[] = {
        {"tool-alone", json::array({toolUse(input)})},
        {"text-first", json::array({text, toolUse(input)})},
        {"other-tool-first",
         json::array({toolUse({{"summary", "wrong"}, {"faults", json::array()}}, "lookup"),
                      toolUse(input)})},
    };
    for (const auto& c : cases) {
        const auto report = ask(c.name, messageReply(c.content));
        EXPECT_EQ(report,
                  (SwingModel::CoachingReport{1,
                                              "claude-opus-5",
                                              "Good balance.",
                                              {{"head_movement", "Head moving", "Head drops at P7.",
                                                "Grip on the head", "p7", CoachingSeverity::minor}},
                                              "2026-05-01T10:00:00.000Z"}))
            << c.name;
    }
}

TEST_F(AnthropicProviderTest, FaultsAreMappedThroughTheCatalogue)
{
    const json faults = json::array({
        {{"fault_id", "early_extension"},
         {"title", "Stand-up"},
         {"drill", "Own drill"},
         {"observation", "Hips forward."},
         {"severity", "major"}},
        {{"fault_id", "other"},
         {"title", "Grip"},
         {"drill", "Turn the hands"},
         {"observation", "Weak grip."},
         {"position", "p1"}},
        {{"fault_id", "unknown_id"}, {"observation", "Odd."}, {"severity", nullptr}},
        {{"observation", "No id at all."}, {"drill", nullptr}, {"severity", "minor"}},
        {{"fault_id", "head_movement"}, {"observation", "Head drops."}, {"severity", "minor"}},
    });
    const auto report = ask(
        "mapping", messageReply(json::array({toolUse({{"summary", "S"}, {"faults", faults}})})));
    using F = SwingModel::CoachingFault;
    const std::vector<F> expected{
        {"early_extension", "Early extension", "Hips forward.", "Chair drill", "p6",
         CoachingSeverity::major},
        {std::nullopt, "Grip", "Weak grip.", "Turn the hands", "p1",
         CoachingSeverity::worthWorkingOn},
        {std::nullopt, "Something else", "Odd.", "", std::nullopt,
         CoachingSeverity::worthWorkingOn},
        {std::nullopt, "Something else", "No id at all.", "", std::nullopt,
         CoachingSeverity::minor},
        {"head_movement", "Head moving", "Head drops.", "Grip on the head", std::nullopt,
         CoachingSeverity::minor},
    };
    EXPECT_EQ(report.faults, expected) << "in the reply's order, not ranked";

    EXPECT_TRUE(ask("no-faults", messageReply(json::array({toolUse(
                                     {{"summary", "Nothing."}, {"faults", json::array()}})})))
                    .faults.empty());
}

TEST_F(AnthropicProviderTest, UnreadableAnswersAreRefused)
{
    const auto fault = [](json severity) {
        return json{{"summary", "S"},
                    {"faults", json::array({{{"observation", "o"}, {"severity", severity}}})}};
    };
    const struct {
        const char* name;
        std::string body;
        std::string detail;
    } malformed[] = {
        {"max-tokens",
         messageReply(json::array({{{"type", "text"}, {"text", "I think…"}}}), "max_tokens"),
         "no tool call came back (stop reason: max_tokens)"},
        {"no-stop-reason", messageReply(json::array({{{"type", "text"}, {"text", "Hm"}}}), nullptr),
         "no tool call came back (stop reason: unknown)"},
        {"input-not-object",
         messageReply(
             json::array({{{"type", "tool_use"}, {"name", "report_swing"}, {"input", "x"}}})),
         "no tool call came back (stop reason: tool_use)"},
        {"truncated", simpleTool().substr(0, 60), "no content in the reply"},
        {"not-object", "[1, 2]", "no content in the reply"},
        {"empty-object", "{}", "no content in the reply"},
        {"content-not-blocks", R"({"content": ["text"]})", "no content in the reply"},
    };
    for (const auto& c : malformed) {
        try {
            ask(c.name, c.body);
            ADD_FAILURE() << c.name << " was read";
        } catch (const CoachingError& error) {
            EXPECT_EQ(error, CoachingError::malformed(c.detail)) << c.name;
            EXPECT_EQ(std::string(error.what()), "The reply could not be read: " + c.detail);
        }
    }

    const struct {
        const char* name;
        json input;
    } undecodable[] = {
        {"bad-severity", fault("catastrophic")},
        {"severity-number", fault(3)},
        {"no-observation", {{"summary", "S"}, {"faults", json::array({json::object()})}}},
        {"no-summary", {{"faults", json::array()}}},
        {"null-faults", {{"summary", "S"}, {"faults", nullptr}}},
    };
    for (const auto& c : undecodable)
        EXPECT_THROW(ask(c.name, messageReply(json::array({toolUse(c.input)}))),
                     SwingModel::DecodingError)
            << c.name;
}

TEST_F(AnthropicProviderTest, RefusalsCarryTheServiceMessage)
{
    const std::string plain(1000, 'x');
    // "é" is two bytes; placed at bytes 299 and 300 the cut at 300 would split it.
    const std::string straddling = std::string(299, 'a') + "é" + std::string(50, 'b');
    const struct {
        const char* name;
        int status;
        std::string body;
        std::string message;
    } cases[] = {
        {"unauthorised", 401,
         R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})",
         "invalid x-api-key"},
        {"overloaded", 529, plain, plain.substr(0, 300)},
        {"straddling", 529, straddling, std::string(299, 'a')},
        {"error-without-message", 500, R"({"error":{"type":"api_error"}})",
         R"({"error":{"type":"api_error"}})"},
        {"empty", 503, "", ""},
    };
    for (const auto& c : cases) {
        try {
            ask(c.name, c.body, c.status);
            ADD_FAILURE() << c.name << " was read";
        } catch (const CoachingError& error) {
            EXPECT_EQ(error, CoachingError::refused(c.status, c.message)) << c.name;
            if (c.status == 401) {
                EXPECT_EQ(std::string(error.what()),
                          "Anthropic refused the request (401). invalid x-api-key");
            }
        }
    }
}

TEST_F(AnthropicProviderTest, RedirectsAreNotFollowed)
{
    server().reply("moved",
                   {{"status", 307}, {"body", ""}, {"location", server().endpoint("elsewhere")}});
    server().reply("elsewhere", 200, simpleTool());
    try {
        provider("moved").report(oneFrame(), plainFacts(), "t", {});
        ADD_FAILURE() << "the redirect was followed";
    } catch (const CoachingError& error) {
        EXPECT_EQ(error.errorCase(), CoachingError::Case::refused);
        EXPECT_EQ(error.status(), 307);
    }
    EXPECT_FALSE(server().request("elsewhere")) << "the key went to the redirect's target";
}

TEST_F(AnthropicProviderTest, ChecksComeBeforeTheKeyAndNothingIsSentWithoutOne)
{
    server().reply("checks", 200, simpleTool());
    const CoachingContract::SessionBrief noReads{"Range", 3, {}, {}, {}};
    const struct {
        const char* what;
        std::function<void()> call;
        CoachingError expected;
    } cases[] = {
        {"no frames, no key", [&] { provider("checks", "").report({}, plainFacts(), "t", {}); },
         CoachingError::nothingToLookAt()},
        {"no reads, no key", [&] { provider("checks", "").sessionReport(noReads, "t", {}); },
         CoachingError::nothingRead()},
        {"no key", [&] { provider("checks", "").report(oneFrame(), plainFacts(), "t", {}); },
         CoachingError::noKey()},
        {"a line break in the key",
         [&] {
             provider("checks", "sk-1\r\nX-Injected: yes")
                 .report(oneFrame(), plainFacts(), "t", {});
         },
         CoachingError::unusableKey()},
        {"a tab in the key",
         [&] {
             provider("checks", "sk\t1")
                 .sessionReport({"R", 1, {{"Swing 1", {}}}, {}, {}}, "t", {});
         },
         CoachingError::unusableKey()},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const CoachingError& error) {
            EXPECT_EQ(error, c.expected) << c.what;
        }
    }
    EXPECT_FALSE(server().request("checks")) << "a refused question reached the service";
    EXPECT_EQ(std::string(CoachingError::unusableKey().what()),
              "The stored Anthropic API key holds a line break or another control character. "
              "Enter it again in Settings.");

    // Blanks are a key like any other: the service, not the client, judges them.
    provider("checks", "   ").report(oneFrame(), plainFacts(), "t", {});
    EXPECT_TRUE(server().request("checks"));
}

TEST_F(AnthropicProviderTest, TransportFailuresReachTheCaller)
{
    server().reply("short", {{"status", 200}, {"body", simpleTool()}, {"mode", "short"}});
    server().reply("large", 200, std::string(4096, ' ') + simpleTool());
    server().reply("hang", {{"mode", "hang"}});

    const auto kindOf = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const TransportError& error) {
            return std::optional(error.kind());
        }
        return std::optional<TransportError::Kind>();
    };
    using Kind = TransportError::Kind;
    EXPECT_EQ(kindOf([&] { provider("short").report(oneFrame(), plainFacts(), "t", {}); }),
              Kind::incomplete);
    EXPECT_EQ(kindOf([&] {
                  provider("large", "k", CoachingTest::threeFaults(), std::chrono::seconds(20),
                           transport(1024))
                      .report(oneFrame(), plainFacts(), "t", {});
              }),
              Kind::replyTooLarge);
    EXPECT_EQ(kindOf([&] {
                  provider("hang", "k", CoachingTest::threeFaults(), std::chrono::milliseconds(300))
                      .report(oneFrame(), plainFacts(), "t", {});
              }),
              Kind::timedOut);
    // Without the test authority the server's certificate is not trusted.
    EXPECT_EQ(kindOf([&] {
                  provider("large", "k", CoachingTest::threeFaults(), std::chrono::seconds(20),
                           std::make_shared<CurlTransport>())
                      .report(oneFrame(), plainFacts(), "t", {});
              }),
              Kind::insecure);
    // Plain HTTP is never spoken, whatever address reaches the transport.
    HttpRequest plainHttp;
    plainHttp.url = "http://127.0.0.1:9/v1/messages";
    EXPECT_EQ(kindOf([&] { transport()->post(plainHttp, {}); }), Kind::failed);
    EXPECT_THROW(AnthropicProvider("k", transport(), {}, {"http://127.0.0.1/v1/messages"}),
                 std::invalid_argument);
}

// What the golfer reads of a request that was not carried says what became of it in the
// program's words; the transport's own (a host, a port, a TLS library's complaint) are kept for
// the log.
TEST_F(AnthropicProviderTest, TransportFailuresAreSaidInTheProgramsWords)
{
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* said;
    };
    // Nothing listens on port 1 of this computer: the connection is refused at once.
    const auto unreachable = [] {
        HttpRequest request;
        request.url = "https://127.0.0.1:1/v1/messages";
        transport()->post(request, {});
    };
    const Case cases[] = {
        {"no connection", unreachable,
         "The coaching service could not be reached. Check the network connection."},
        {"untrusted certificate",
         [&] {
             provider("words", "k", CoachingTest::threeFaults(), std::chrono::seconds(20),
                      std::make_shared<CurlTransport>())
                 .report(oneFrame(), plainFacts(), "t", {});
         },
         "A secure connection to the coaching service could not be made."},
    };
    server().reply("words", 200, simpleTool());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            ADD_FAILURE() << "no error";
        } catch (const TransportError& error) {
            EXPECT_EQ(std::string(error.what()), c.said);
            EXPECT_FALSE(error.detail().empty()) << "nothing kept for the log";
        }
    }
}

TEST_F(AnthropicProviderTest, CancellingEndsAWaitOnASilentService)
{
    server().reply("silent", {{"mode", "hang"}});
    std::stop_source stop;
    std::jthread canceller([&] {
        while (!server().request("silent"))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stop.request_stop();
    });
    EXPECT_THROW(provider("silent").report(oneFrame(), plainFacts(), "t", stop.get_token()),
                 SwingModel::CancellationError);

    std::stop_source already;
    already.request_stop();
    EXPECT_THROW(provider("silent").report(oneFrame(), plainFacts(), "t", already.get_token()),
                 SwingModel::CancellationError);
}

} // namespace
