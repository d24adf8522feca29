/*
 * Turns JSON text, or an already encoded value, into a flat document and reads values back out of
 * it. Each value and each object key is one entry in two parallel arrays, a type byte and a 64-bit
 * payload, in text order; string bytes and sorted key lists lie in two shared stores. Both sources
 * drive the same builder events: a container's entry is appended when it opens, and its payload is
 * filled only when it closes. Readers hold a document and an entry index, find members by binary
 * search and skip nested values through the end index kept in their container.
 */
#include "SwingModel/JsonDocument.h"

#include "SwingModel/JsonCoding.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace SwingModel {

namespace {

// Two 32-bit halves share one payload. A string holds (offset, length) in the string store, an
// array (index after its end, element count), an object (index after its end, offset of its key
// list). An array of one element ending before entry 6 holds pack(6, 1).
constexpr std::uint64_t pack(std::uint32_t high, std::uint32_t low)
{
    return (std::uint64_t(high) << 32) | low;
}
constexpr std::uint32_t high(std::uint64_t v)
{
    return static_cast<std::uint32_t>(v >> 32);
}
constexpr std::uint32_t low(std::uint64_t v)
{
    return static_cast<std::uint32_t>(v);
}

// An empty detail gives the plain message, which is how an ordinary syntax fault is reported.
[[noreturn]] void refuse(std::string detail, CodingPath path = {})
{
    throw DecodingError(DecodingError::Kind::dataCorrupted, std::move(path),
                        detail.empty() ? "The given data was not valid JSON."
                                       : "The given data was not valid JSON: " + detail + ".");
}

// A key shown in an error: at most about 40 bytes, never cut inside a character.
std::string shownKey(std::string_view key)
{
    constexpr std::size_t most = 40;
    if (key.size() <= most)
        return std::string(key);
    std::size_t cut = most;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to where one
    // starts. With a two-byte character at bytes 39 and 40, the cut goes from 40 to 39 and the
    // whole character is left out.
    while (cut > 0 && (static_cast<unsigned char>(key[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(key.substr(0, cut)) + "…";
}

} // namespace

/// Appends values in the text's order; the SAX side of nlohmann's parser, and the walker of an
/// encoded value, both feed it.
class JsonDocumentBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    explicit JsonDocumentBuilder(JsonDocument& document) : d_(document) {}

    /// Sizes the storage from a pass over the text: a value or key starts the text or follows
    /// one of , : outside a string, or [ { that do not close at once, and strings never grow
    /// when unescaped. Reserving the need avoids the slack of vectors that double as they grow.
    void reserveFor(std::string_view text)
    {
        // Keys count among the values here, since they take entries too. For {"a":[1,2]} the count
        // is 1 for the root and one each for the brace, the colon, the bracket and the comma: 5
        // entries, being the object, the key, the array and two numbers.
        std::size_t values = 1, keys = 0, objects = 0, stringBytes = 0, depth = 0;
        bool inString = false;
        // Takes the position by value, so looking ahead past white space does not move the
        // caller's scan.
        auto closesAt = [&](std::size_t i, char close) {
            while (++i < text.size())
                if (text[i] != ' ' && text[i] != '\t' && text[i] != '\n' && text[i] != '\r')
                    return text[i] == close;
            return false;
        };
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (inString) {
                if (c == '\\') {
                    ++i;
                    stringBytes += 2;
                } else if (c == '"') {
                    inString = false;
                } else {
                    ++stringBytes;
                }
                continue;
            }
            switch (c) {
            case '"':
                inString = true;
                break;
            case ':':
                ++keys;
                [[fallthrough]];
            case ',':
                ++values;
                break;
            case '[':
            case '{':
                // Text nested too deep is refused before it gets far: nothing to reserve.
                if (++depth > JsonDocument::maximumDepth)
                    return;
                values += closesAt(i, c == '[' ? ']' : '}') ? 0 : 1;
                objects += c == '{' ? 1 : 0;
                break;
            case ']':
            case '}':
                // This pass runs before the syntax is checked, so a stray closing bracket must not
                // wrap the unsigned depth below zero.
                depth -= depth > 0 ? 1 : 0;
                break;
            default:
                break;
            }
        }
        d_.types_.reserve(values);
        d_.payload_.reserve(values);
        // Each object's list needs one slot per key and one more for its count.
        d_.keys_.reserve(keys + objects);
        d_.strings_.reserve(stringBytes);
    }

    bool null() { return scalar(JsonType::null, 0); }
    bool boolean(bool v) { return scalar(JsonType::boolean, v ? 1 : 0); }
    bool number_integer(number_integer_t v)
    {
        // Non-negative integers get the unsigned type whichever event brings them, so a 5 from an
        // encoded signed value and a 5 from text are stored alike. Negative ones keep their two's
        // complement bits, which integer() casts back.
        return scalar(v < 0 ? JsonType::integer : JsonType::unsignedInteger,
                      static_cast<std::uint64_t>(v));
    }
    bool number_unsigned(number_unsigned_t v) { return scalar(JsonType::unsignedInteger, v); }
    bool number_float(number_float_t v, const string_t&)
    {
        return scalar(JsonType::floating, std::bit_cast<std::uint64_t>(v));
    }
    bool string(string_t& v) { return scalar(JsonType::string, storeString(v)); }
    bool binary(binary_t&) { return fail("binary data"); }

    bool start_object(std::size_t = 0) { return open(JsonType::object); }
    // A key becomes a string entry directly before its value's entry; lookup and iteration rely on
    // that adjacency. Its index waits in pendingKeys_ until the object closes.
    bool key(string_t& k)
    {
        counted();
        pendingKeys_.push_back(append(JsonType::string, storeString(k)));
        open_.back().awaitingValue = true;
        return true;
    }
    bool end_object()
    {
        const auto frame = open_.back();
        open_.pop_back();
        // Nested objects have already removed their own keys, so this object's keys are exactly
        // the last frame.count pending ones.
        const auto first = pendingKeys_.end() - frame.count;
        auto byKey = [this](std::uint32_t a, std::uint32_t b) { return keyAt(a) < keyAt(b); };
        // Sorting serves twice: equal keys become neighbours for the check below, and find() can
        // search by halves. Only the indexes move; the entries stay in text order.
        std::sort(first, pendingKeys_.end(), byKey);
        const auto twice = std::adjacent_find(first, pendingKeys_.end(),
                                              [&](auto a, auto b) { return keyAt(a) == keyAt(b); });
        if (twice != pendingKeys_.end())
            return fail("the key \"" + shownKey(keyAt(*twice)) + "\" appears twice in one object");
        const auto offset = static_cast<std::uint32_t>(d_.keys_.size());
        // The list is the count followed by the sorted key indexes. In {"b":1,"a":[2]} the keys
        // are entries 1 and 3, so the list is 2, 3, 1.
        d_.keys_.push_back(frame.count);
        d_.keys_.insert(d_.keys_.end(), first, pendingKeys_.end());
        pendingKeys_.erase(first, pendingKeys_.end());
        // Nothing inside the object is left to append, so the next index is the one just past it.
        // For the example above the payload is pack(6, 0).
        d_.payload_[frame.index] = pack(nextIndex(), offset);
        valueDone();
        return true;
    }
    bool start_array(std::size_t = 0) { return open(JsonType::array); }
    bool end_array()
    {
        const auto frame = open_.back();
        open_.pop_back();
        // The frame was popped first, so valueDone() below acts on the parent, whose member this
        // array may be.
        d_.payload_[frame.index] = pack(nextIndex(), frame.count);
        valueDone();
        return true;
    }
    // A value the syntax allows but that has no place in a document (a number past the
    // largest double, a text that is not UTF-8) is told with where it sits, so that a reader
    // can name the field; any other fault is the text's as a whole.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e)
    {
        const std::string_view what = e.what();
        if (e.id == 406)
            failure_ = "a number is too large";
        else if (what.find("ill-formed UTF-8") != std::string_view::npos)
            failure_ = "a text is not valid UTF-8";
        else
            return false;
        failurePath_ = openPath();
        return false;
    }

    /// Why the text was refused beyond its syntax, or empty.
    const std::string& failure() const { return failure_; }
    /// Where the value refused lies, when a value was.
    const CodingPath& failurePath() const { return failurePath_; }

    // Replays an encoded value as the events the parser would send. The recursion is bounded,
    // because opening a container past maximumDepth fails and refuse() throws.
    void walk(const Json& value)
    {
        switch (value.type()) {
        case Json::value_t::object:
            if (!start_object())
                refuse(failure_);
            for (const auto& [k, v] : value.items()) {
                // key() takes a mutable string, as the parser's interface demands, so the name is
                // copied.
                std::string name = k;
                key(name);
                walk(v);
            }
            if (!end_object())
                refuse(failure_);
            break;
        case Json::value_t::array:
            if (!start_array())
                refuse(failure_);
            for (const auto& v : value)
                walk(v);
            end_array();
            break;
        case Json::value_t::string: {
            std::string text = value.get<std::string>();
            string(text);
            break;
        }
        case Json::value_t::boolean:
            boolean(value.get<bool>());
            break;
        case Json::value_t::number_integer:
            number_integer(value.get<std::int64_t>());
            break;
        case Json::value_t::number_unsigned:
            number_unsigned(value.get<std::uint64_t>());
            break;
        case Json::value_t::number_float:
            number_float(value.get<double>(), {});
            break;
        default:
            null();
            break;
        }
    }

private:
    struct Open {
        std::uint32_t index;
        // Elements begun so far in an array, or keys read so far in an object.
        std::uint32_t count;
        /// An object's last key is read and its value is not yet complete.
        bool awaitingValue = false;
    };

    bool isObject(const Open& frame) const
    {
        return d_.types_[frame.index] == std::uint8_t(JsonType::object);
    }

    // The path of the value being read: each open array's element and each open object's
    // member; a fault in an object's key leaves the path at the object.
    CodingPath openPath() const
    {
        CodingPath path;
        // pendingKeys_ holds the keys of all open objects, outermost first, so the running sum of
        // counts ends at the current object's latest key. Inside {"a":1,"b":{"c": the keys are a,
        // b, c and the counts 2 and 1, which picks b and then c.
        std::size_t keysBefore = 0;
        for (std::size_t i = 0; i < open_.size(); ++i) {
            const auto& frame = open_[i];
            const bool innermost = i + 1 == open_.size();
            if (isObject(frame)) {
                keysBefore += frame.count;
                if (!frame.awaitingValue)
                    break;
                path.emplace_back(keyAt(pendingKeys_[keysBefore - 1]));
            } else {
                // An element is counted as it opens; a scalar that failed was not.
                path.push_back("Index " +
                               std::to_string(innermost ? frame.count : frame.count - 1));
            }
        }
        return path;
    }
    // The member of the innermost object, if any, is complete.
    void valueDone()
    {
        if (!open_.empty())
            open_.back().awaitingValue = false;
    }

    bool fail(std::string why)
    {
        failure_ = std::move(why);
        return false;
    }
    std::uint32_t nextIndex() const { return static_cast<std::uint32_t>(d_.types_.size()); }
    std::uint32_t append(JsonType type, std::uint64_t payload)
    {
        const auto index = nextIndex();
        d_.types_.push_back(static_cast<std::uint8_t>(type));
        d_.payload_.push_back(payload);
        return index;
    }
    // Keys count in their object; a member's value does not count again.
    void counted()
    {
        if (!open_.empty())
            ++open_.back().count;
    }
    bool scalar(JsonType type, std::uint64_t payload)
    {
        // In an object the key has already been counted, so only array elements are counted here;
        // at the root counted() does nothing.
        if (open_.empty() || d_.types_[open_.back().index] == std::uint8_t(JsonType::array))
            counted();
        append(type, payload);
        valueDone();
        return true;
    }
    bool open(JsonType type)
    {
        // Exactly maximumDepth open containers are allowed; the next one fails before any entry is
        // added.
        if (open_.size() >= JsonDocument::maximumDepth)
            return fail("it nests more than " + std::to_string(JsonDocument::maximumDepth) +
                        " levels deep");
        if (open_.empty() || d_.types_[open_.back().index] == std::uint8_t(JsonType::array))
            counted();
        // The zero payload is a placeholder until the container closes, when its end and contents
        // are known.
        open_.push_back({append(type, 0), 0});
        return true;
    }
    std::uint64_t storeString(const std::string& text)
    {
        const auto offset = static_cast<std::uint32_t>(d_.strings_.size());
        d_.strings_.append(text);
        return pack(offset, static_cast<std::uint32_t>(text.size()));
    }
    // The view points into the string store, so it must not be kept across a later storeString(),
    // which may move the bytes.
    std::string_view keyAt(std::uint32_t index) const
    {
        const auto p = d_.payload_[index];
        return std::string_view(d_.strings_).substr(high(p), low(p));
    }

    JsonDocument& d_;
    std::vector<Open> open_;
    // Entry indexes of the keys of every object still open, in reading order within each object.
    std::vector<std::uint32_t> pendingKeys_;
    std::string failure_;
    CodingPath failurePath_;
};

JsonDocument JsonDocument::parse(std::string_view text)
{
    // Offsets and indexes are 32 bits; no document of ours comes near.
    if (text.size() >= std::numeric_limits<std::uint32_t>::max())
        refuse("it is larger than 4 GB");
    JsonDocument document;
    JsonDocumentBuilder builder(document);
    builder.reserveFor(text);
    // A builder event that returns false stops the parse. Strict mode also refuses anything but
    // white space after the first value.
    if (!Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                         /*strict=*/true))
        refuse(builder.failure(), builder.failurePath());
    return document;
}

JsonDocument JsonDocument::of(const Json& encoded)
{
    JsonDocument document;
    JsonDocumentBuilder builder(document);
    builder.walk(encoded);
    return document;
}

std::size_t JsonDocument::bytesHeld() const
{
    // Capacities are counted rather than sizes, so reserved but unused room is included.
    return types_.capacity() + payload_.capacity() * sizeof(std::uint64_t) +
           keys_.capacity() * sizeof(std::uint32_t) + strings_.capacity();
}

// ---- values -------------------------------------------------------------------------------

JsonType JsonValue::type() const
{
    return static_cast<JsonType>(document_->types_[index_]);
}

std::uint64_t JsonValue::payload() const
{
    return document_->payload_[index_];
}

bool JsonValue::boolean() const
{
    return payload() != 0;
}

std::int64_t JsonValue::integer() const
{
    return static_cast<std::int64_t>(payload());
}

std::uint64_t JsonValue::unsignedInteger() const
{
    return payload();
}

// Integers beyond 2^53 may be rounded: 9007199254740993 reads as 9007199254740992. A value that is
// not a number gives 0, so callers that must tell the two apart check the type first.
double JsonValue::number() const
{
    switch (type()) {
    case JsonType::integer:
        return static_cast<double>(integer());
    case JsonType::unsignedInteger:
        return static_cast<double>(unsignedInteger());
    case JsonType::floating:
        return std::bit_cast<double>(payload());
    default:
        return 0;
    }
}

std::string_view JsonValue::string() const
{
    const auto p = payload();
    return std::string_view(document_->strings_).substr(high(p), low(p));
}

std::size_t JsonValue::size() const
{
    switch (type()) {
    case JsonType::array:
        return low(payload());
    case JsonType::object:
        // The payload's low half leads to the key list, whose first slot is the member count.
        return document_->keys_[low(payload())];
    default:
        return 0;
    }
}

std::optional<JsonValue> JsonValue::find(std::string_view key) const
{
    if (!isObject())
        return std::nullopt;
    const auto& keys = document_->keys_;
    const auto offset = low(payload());
    const auto first = keys.begin() + offset + 1;
    const auto last = first + keys[offset];
    auto keyAt = [this](std::uint32_t index) { return JsonValue(document_, index).string(); };
    // The comparison must order keys as end_object() sorted them, or present keys could be missed.
    auto it = std::lower_bound(first, last, key, [&](std::uint32_t index, std::string_view k) {
        return keyAt(index) < k;
    });
    if (it == last || keyAt(*it) != key)
        return std::nullopt;
    // A member's value is the entry right after its key. With the list 2, 3, 1 above, "a" is found
    // at entry 3 and its value at entry 4.
    return JsonValue(document_, *it + 1);
}

namespace {
// The index after a value and everything inside it.
std::uint32_t after(const std::vector<std::uint8_t>& types,
                    const std::vector<std::uint64_t>& payload, std::uint32_t index)
{
    const auto type = static_cast<JsonType>(types[index]);
    return type == JsonType::array || type == JsonType::object ? high(payload[index]) : index + 1;
}
} // namespace

JsonValue::Iterator JsonValue::begin() const
{
    // A scalar has nothing to walk, so begin equals end. An empty container gives the same result
    // through its stored end, one past its own entry.
    if (!isArray() && !isObject())
        return end();
    return Iterator(document_, index_ + 1, isObject());
}

JsonValue::Iterator JsonValue::end() const
{
    return Iterator(document_, after(document_->types_, document_->payload_, index_), isObject());
}

// Holds for an object's iterator, which stands on the key entry and not on the value.
std::string_view JsonValue::Iterator::key() const
{
    return JsonValue(document_, at_).string();
}

JsonValue::Iterator& JsonValue::Iterator::operator++()
{
    // In an object the step starts from the value, one past the key, and jumps over all of it. In
    // the example above, key 3 has the array at 4, whose end is 6, also the object's end.
    at_ = after(document_->types_, document_->payload_, member_ ? at_ + 1 : at_);
    return *this;
}

} // namespace SwingModel
