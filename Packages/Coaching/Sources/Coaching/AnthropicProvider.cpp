/*
 * Asks a language model to comment on a golf swing, or on a whole session, and turns the reply
 * into a CoachingReport. Both public calls check their input and the key, build a JSON request
 * body and hand it to send, which posts it through the transport and passes a 200 reply to decode.
 * The request makes the model answer through one tool whose schema lists the known faults, so the
 * answer arrives as fields instead of prose. decode reads that tool call and fills in names and
 * drills from the same FaultLibrary that supplied the list.
 */
#include "Coaching/AnthropicProvider.h"

#include "Coaching/CoachingError.h"
#include "SwingModel/JsonCoding.h"

#include <openssl/evp.h>

#include <cmath>
#include <stdexcept>

namespace Coaching {

using SwingModel::Json;

namespace {

// Used in the tool's definition, in the forced tool choice and when searching the reply; the three
// must match or no answer would be found.
constexpr const char* toolName = "report_swing";
constexpr std::size_t refusalBytes = 300;

// Goes with the stills of one swing; the session text below goes with write-ups and no pictures,
// hence its different rules on evidence.
const std::string swingSystemText =
    "You are a golf coach looking at stills from one swing, taken at the P-positions the app "
    "detected.\n\n"
    "Say what you can see. If a still does not show something clearly, do not claim it — the "
    "camera is at one angle and much of what matters about a golf swing is not visible from "
    "it. Face angle, club path and shaft lean cannot be measured from these pictures; if a "
    "number for one of those is in the measurements, use it, and otherwise leave it alone.\n\n"
    "Write for the person who hit the shot, not for another coach. No jargon that a club "
    "golfer would have to look up, and no praise that is not about something specific.\n\n"
    "Every fault must name the position it is visible at, and give one drill that could be "
    "done at the range or at home.";

const std::string sessionSystemText =
    "You are a golf coach who has already looked at several swings from one session and "
    "written each of them up. Those write-ups follow, with the numbers measured across the "
    "session.\n\n"
    "Your job now is the thing running through them, not a recap. Say what is worth one "
    "session's practice — one or two things at most. A list that repeats every swing's notes "
    "is useless to the person holding the club.\n\n"
    "Distinguish what varies from what is always there. A fault in one swing of five is a "
    "mishit; the same fault in four of five is the swing. Say which you are looking at, and "
    "where the numbers agree or disagree with the pictures.\n\n"
    "Do not invent observations. You are reading write-ups, not footage, and anything not in "
    "them is not evidence. If the footage itself limited what could be seen, say so plainly "
    "rather than working around it.";

// Puts line breaks between the lines but not after the last, so an empty entry in the list shows
// up as a blank line.
std::string joinLines(const std::vector<std::string>& lines)
{
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += (i ? "\n" : "") + lines[i];
    return out;
}

std::string base64(const std::vector<std::uint8_t>& bytes)
{
    // EVP_EncodeBlock writes one unbroken line, padded, and a terminating zero.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    // Four characters stand for each started group of three bytes: 4 bytes need 8 characters plus
    // the terminating zero, 9 in all. The return value leaves out that zero, and the resize below
    // cuts it off so that it doesn't end up in the JSON.
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                        static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

Json textBlock(std::string text)
{
    return Json{{"type", "text"}, {"text", std::move(text)}};
}

Json stringProperty(const std::string& description)
{
    return Json{{"type", "string"}, {"description", description}};
}

// Facts that aren't known leave out their whole line, so the model is not shown an empty label.
// The frame rate is rounded to a whole number: 59.94 is written as 60.
std::string brief(const CoachingContract::Facts& facts)
{
    std::vector<std::string> lines{"Here is one golf swing, at its named P-positions."};
    if (facts.club)
        lines.push_back("Club: " + *facts.club + ".");
    if (facts.view)
        lines.push_back("Camera: " + *facts.view + ".");
    if (facts.handedness)
        lines.push_back("Golfer: " + *facts.handedness + "-handed.");
    lines.push_back("Filmed at " + std::to_string(std::llround(facts.framesPerSecond)) +
                    " frames a second.");
    // The heading appears together with at least one measurement.
    if (!facts.measurements.empty()) {
        lines.push_back("");
        lines.push_back("Measured, by the app and by a launch monitor:");
        for (const auto& m : facts.measurements)
            lines.push_back("- " + m.name + ": " + m.value);
    }
    return joinLines(lines);
}

// States both the number of swings and the number of reads, since not every swing need have been
// looked at. Session numbers and footage notes come before the single reads, and an empty section
// loses its heading too.
std::string brief(const CoachingContract::SessionBrief& session)
{
    std::vector<std::string> lines{
        "Session " + session.title + ", " + std::to_string(session.swingCount) + " swings.",
        std::to_string(session.reads.size()) +
            " of them have been looked at individually. Those reads follow."};
    if (!session.measurements.empty()) {
        lines.push_back("");
        lines.push_back("Across the session:");
        for (const auto& m : session.measurements)
            lines.push_back("- " + m.name + ": " + m.value);
    }
    if (!session.captureNotes.empty()) {
        lines.push_back("");
        lines.push_back("About the footage itself:");
        for (const auto& note : session.captureNotes)
            lines.push_back("- " + note);
    }
    // Each read becomes a small section: heading, summary, then its faults in the order ranked()
    // gives, with severity and position on the same line as the observation.
    for (const auto& read : session.reads) {
        lines.push_back("");
        lines.push_back("## " + read.swing);
        lines.push_back(read.report.summary);
        for (const auto& fault : read.report.ranked())
            lines.push_back("- [" + std::string(SwingModel::rawValue(fault.severity)) + "] " +
                            fault.title + " (" + fault.position.value_or("no position") +
                            "): " + fault.observation);
    }
    return joinLines(lines);
}

// Turns the throwing check into a yes or no answer; errors of another type still pass through.
bool isUtf8(std::string_view text)
{
    try {
        SwingModel::detail::requireUtf8(text);
        return true;
    } catch (const SwingModel::EncodingError&) {
        return false;
    }
}

/// The error text of a refused request: the service's own message when it sent one, else the
/// start of the body, cut before a character that the cut would split.
std::string message(const std::string& body)
{
    try {
        const auto parsed = SwingModel::parseJsonText(body);
        if (const auto error = parsed.root().find("error"))
            if (const auto text = error->find("message"); text && text->isString())
                return std::string(text->string());
    } catch (const SwingModel::DecodingError&) {
    }
    std::string_view start(body.data(), std::min(body.size(), refusalBytes));
    // A shorter body was not cut, so its end needs no repair. At 300 bytes the last character may
    // be split.
    if (start.size() == refusalBytes) {
        // Step back over at most three continuation bytes to the start of the last character;
        // drop it when it does not end inside the cut.
        std::size_t lead = start.size() - 1;
        while (lead > start.size() - 4 && (static_cast<unsigned char>(start[lead]) & 0xC0) == 0x80)
            --lead;
        // If byte 300 is the first of a three-byte character, the tail is that lone byte, which
        // isn't valid, and 299 bytes remain. A character that ends exactly at the cut is kept.
        if (!isUtf8(start.substr(lead)))
            start = start.substr(0, lead);
    }
    // Ill-formed bytes elsewhere in the excerpt give an empty message, so the error text is valid
    // UTF-8 or nothing.
    return isUtf8(start) ? std::string(start) : std::string();
}

// The tool's input as the model sends it. More fields are optional here than in the schema,
// including fault_id and severity, because decode has a fallback for each of them; summary, faults
// and each observation have none.
struct ToolReply {
    struct Fault {
        std::optional<std::string> faultID;
        std::optional<std::string> title;
        std::string observation;
        std::optional<std::string> drill;
        std::optional<std::string> position;
        std::optional<SwingModel::CoachingSeverity> severity;
    };
    std::string summary;
    std::vector<Fault> faults;
};

} // namespace

} // namespace Coaching

// A specialisation has to stand in a namespace enclosing the template, which is why Coaching is
// closed here and reopened below. Both specialisations must come before decode uses them. The
// values are listed in the order of the struct's fields, so a reordered struct needs a reordered
// list.
template <> struct SwingModel::Coding<Coaching::ToolReply::Fault> {
    static Coaching::ToolReply::Fault decode(const Decoder& d)
    {
        return {d.decodeIfPresent<std::string>("fault_id"),
                d.decodeIfPresent<std::string>("title"),
                d.decode<std::string>("observation"),
                d.decodeIfPresent<std::string>("drill"),
                d.decodeIfPresent<std::string>("position"),
                d.decodeIfPresent<CoachingSeverity>("severity")};
    }
};

// The list of faults is required but may be empty, which yields a report with a summary alone.
template <> struct SwingModel::Coding<Coaching::ToolReply> {
    static Coaching::ToolReply decode(const Decoder& d)
    {
        return {d.decode<std::string>("summary"),
                d.decode<std::vector<Coaching::ToolReply::Fault>>("faults")};
    }
};

namespace Coaching {

AnthropicProvider::AnthropicProvider(std::string key, std::shared_ptr<HttpTransport> session,
                                     FaultLibrary library, AnthropicService service)
    : key_(std::move(key)), session_(std::move(session)), library_(std::move(library)),
      service_(std::move(service))
{
    // Looks at the member because the parameter has already been moved from. The address must end
    // exactly in the path, so a trailing slash or a query is refused at construction rather than
    // at the first request.
    const std::string_view endpoint = service_.endpoint;
    if (!endpoint.starts_with("https://") || !endpoint.ends_with("/v1/messages"))
        throw std::invalid_argument("The coaching endpoint must be an https address ending in "
                                    "/v1/messages.");
    if (!session_)
        throw std::invalid_argument("The coaching provider needs a transport.");
}

// Checks run before the body is built, so a call without stills or with an unusable key costs
// neither encoding nor a request. Missing stills are reported ahead of a missing key.
SwingModel::CoachingReport
AnthropicProvider::report(const std::vector<CoachingContract::Frame>& frames,
                          const CoachingContract::Facts& facts, const std::string& askedAt,
                          std::stop_token stop) const
{
    if (frames.empty())
        throw CoachingError::nothingToLookAt();
    requireUsableKey(key_);
    return send(body(frames, facts), askedAt, stop);
}

// Works from earlier reads instead of pictures, so at least one read is needed; otherwise it takes
// the same path as report.
SwingModel::CoachingReport
AnthropicProvider::sessionReport(const CoachingContract::SessionBrief& brief,
                                 const std::string& askedAt, std::stop_token stop) const
{
    if (brief.reads.empty())
        throw CoachingError::nothingRead();
    requireUsableKey(key_);
    return send(body(brief), askedAt, stop);
}

// Tells a missing key from one that can't be sent. The cast matters where char is signed: bytes
// from 0x80 up would be negative and count as control characters. A blank, 0x20, is accepted.
void AnthropicProvider::requireUsableKey(const std::string& key)
{
    if (key.empty())
        throw CoachingError::noKey();
    // A line break sent in the key's header would start a header line of its own.
    for (const char c : key)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            throw CoachingError::unusableKey();
}

// Builds the tool's definition for one camera view. The identifiers in the enum and the lines
// describing them come from the same loop, so the model gets an explanation for each library fault
// it may choose.
Json AnthropicProvider::tool(const std::optional<std::string>& viewToken) const
{
    Json ids = Json::array();
    std::vector<std::string> lines;
    for (const auto& fault : library_.faultsVisibleFrom(viewToken)) {
        ids.push_back(fault.id);
        lines.push_back("- " + fault.id + ": " + fault.name + ". " + fault.lookFor);
    }
    // Added after the library's faults and without a description line; decode treats this
    // identifier as a fault the model names itself.
    ids.push_back("other");

    Json faultID{
        {"type", "string"},
        {"enum", ids},
        {"description", "Which known fault this is. Use \"other\" only when none of them fits.\n" +
                            joinLines(lines)}};
    Json position{{"type", "string"},
                  {"enum", {"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "p10"}},
                  {"description", "The position it is visible at."}};
    Json severity{{"type", "string"}, {"enum", {"minor", "worthWorkingOn", "major"}}};
    // Title, drill and position are not required: for a known fault the library has a name and a
    // drill, and may have a position.
    Json item{
        {"type", "object"},
        {"properties",
         {{"fault_id", faultID},
          {"title", stringProperty("Only when fault_id is \"other\": a few words naming it.")},
          {"observation", stringProperty("What is visible, and where.")},
          {"drill", stringProperty("One thing to practise.")},
          {"position", position},
          {"severity", severity}}},
        {"required", {"fault_id", "observation", "severity"}}};
    Json faults{{"type", "array"},
                {"description", "Between one and four things worth working on, most important "
                                "first. Fewer is better than padding."},
                {"items", item}};
    return Json{{"name", toolName},
                {"description", "Report what is worth working on in this swing."},
                {"input_schema",
                 {{"type", "object"},
                  {"properties",
                   {{"summary", stringProperty("Two or three sentences on the swing as a whole, "
                                               "addressed to the golfer.")},
                    {"faults", faults}}},
                  {"required", {"summary", "faults"}}}}};
}

namespace {

// Shared by both kinds of request. Forcing the choice of the tool is what makes decode's search
// for a tool call reasonable. Tools and messages are arrays even though each has a single entry.
Json requestBody(std::string system, Json tool, Json content)
{
    return Json{{"model", CoachingContract::model},
                {"max_tokens", AnthropicProvider::maxTokens},
                {"system", std::move(system)},
                {"tools", Json::array({std::move(tool)})},
                {"tool_choice", {{"type", "tool"}, {"name", toolName}}},
                {"messages", Json::array({{{"role", "user"}, {"content", std::move(content)}}})}};
}

} // namespace

Json AnthropicProvider::body(const std::vector<CoachingContract::Frame>& frames,
                             const CoachingContract::Facts& facts) const
{
    // The facts come first, then a caption directly before each image, so the model can tie a
    // picture to its position and frame number.
    Json content = Json::array({textBlock(brief(facts))});
    for (const auto& frame : frames) {
        content.push_back(textBlock(frame.label + " — " + frame.title + " (frame " +
                                    std::to_string(frame.frame) + ")"));
        content.push_back(Json{
            {"type", "image"},
            {"source",
             {{"type", "base64"}, {"media_type", "image/jpeg"}, {"data", base64(frame.jpeg)}}}});
    }
    // The view token narrows the list of faults to those the library gives for this camera.
    return requestBody(swingSystemText, tool(facts.viewToken), std::move(content));
}

Json AnthropicProvider::body(const CoachingContract::SessionBrief& session) const
{
    // A session brief carries no single camera view, so the faults are asked for without one.
    return requestBody(sessionSystemText, tool(std::nullopt),
                       Json::array({textBlock(brief(session))}));
}

// Any status other than 200 becomes a refusal carrying the status and the text message() finds in
// the body. The stop token is handed to the transport, which is where the waiting happens.
SwingModel::CoachingReport AnthropicProvider::send(const Json& body, const std::string& askedAt,
                                                   std::stop_token stop) const
{
    HttpRequest request;
    request.url = service_.endpoint;
    request.headers = {{"Content-Type", "application/json"},
                       {"x-api-key", key_},
                       {"anthropic-version", "2023-06-01"}};
    request.body = body.dump();
    request.timeout = service_.timeout;
    const HttpResponse response = session_->post(request, stop);
    if (response.status != 200)
        throw CoachingError::refused(response.status, message(response.body));
    return decode(response.body, askedAt);
}

// Goes from the outer shape inwards: a non-empty object, a content array of objects, the tool
// call, then its fields. Model and version in the report come from the contract, not from the
// reply.
SwingModel::CoachingReport AnthropicProvider::decode(const std::string& reply,
                                                     const std::string& askedAt) const
{
    const auto noContent = [] { return CoachingError::malformed("no content in the reply"); };
    // Declared outside the try block because the values read from the document are needed until
    // the report is complete.
    std::optional<SwingModel::JsonDocument> document;
    try {
        document.emplace(SwingModel::parseJsonText(reply));
    } catch (const SwingModel::DecodingError&) {
        throw noContent();
    }
    const auto parsed = document->root();
    if (!parsed.isObject() || parsed.size() == 0)
        throw noContent();
    const auto content = parsed.find("content");
    if (!content || !content->isArray())
        throw noContent();
    // Checked for all blocks before the search, so a malformed block is refused even when it
    // follows a good tool call.
    for (const auto block : *content)
        if (!block.isObject())
            throw noContent();

    const auto isText = [](const std::optional<SwingModel::JsonValue>& value,
                           std::string_view text) {
        return value && value->isString() && value->string() == text;
    };
    // The first matching tool call decides. If its input isn't an object the search still ends,
    // and input stays empty; blocks of other types before it are passed over.
    std::optional<SwingModel::JsonValue> input;
    for (const auto block : *content) {
        if (isText(block.find("type"), "tool_use") && isText(block.find("name"), toolName)) {
            const auto found = block.find("input");
            if (found && found->isObject())
                input = found;
            break;
        }
    }
    if (!input) {
        // The stop reason helps to explain the lack of a call: a reply ended by its length limit
        // would carry "max_tokens" into the error text.
        const auto stopReason = parsed.find("stop_reason");
        const std::string reason =
            stopReason && stopReason->isString() ? std::string(stopReason->string()) : "unknown";
        throw CoachingError::malformed("no tool call came back (stop reason: " + reason + ")");
    }

    const auto answer = SwingModel::Coding<ToolReply>::decode(SwingModel::Decoder(*input));
    SwingModel::CoachingReport report;
    report.version = CoachingContract::version;
    report.model = CoachingContract::model;
    report.summary = answer.summary;
    report.askedAt = askedAt;
    // A fault without a severity is placed in the middle of the three levels.
    const auto severity = [](const ToolReply::Fault& f) {
        return f.severity.value_or(SwingModel::CoachingSeverity::worthWorkingOn);
    };
    for (const auto& f : answer.faults) {
        const FaultLibrary::Fault* known = f.faultID ? library_.fault(*f.faultID) : nullptr;
        // For a known fault the library's name and drill replace what the model wrote; observation
        // and severity stay the model's. A missing position falls back to the first one the
        // library lists, and stays empty if it lists none.
        if (known && *f.faultID != "other") {
            std::optional<std::string> position = f.position;
            if (!position && !known->positions.empty())
                position = known->positions.front();
            report.faults.push_back(
                {known->id, known->name, f.observation, known->drill, position, severity(f)});
        } else {
            // Reached for "other", for a missing identifier and for one the library doesn't know.
            // The report then has no fault identifier, and the model's own title and drill are
            // used, with "Something else" and an empty drill as fallbacks.
            report.faults.push_back({std::nullopt, f.title.value_or("Something else"),
                                     f.observation, f.drill.value_or(""), f.position, severity(f)});
        }
    }
    return report;
}

} // namespace Coaching
