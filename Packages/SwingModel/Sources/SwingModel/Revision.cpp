/*
 * Orders device identifiers, hands out the next revision counter and stores revisions as JSON. Two
 * identifiers are compared byte by byte when both are ASCII or either is malformed UTF-8;
 * otherwise both are normalised first, so canonically equivalent spellings compare equal.
 */
#include "SwingModel/Revision.h"

#include "SwingModel/JsonCoding.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <limits>
#include <stdexcept>

namespace SwingModel {

namespace {

bool isAscii(std::string_view text)
{
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

bool isUtf8(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        // Moves `i` past the sequence it reads and makes `c` negative when that sequence is
        // malformed.
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

/// NFC in UTF-8, whose byte order is the order of Unicode scalar values.
std::string composed(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfc = icu::Normalizer2::getNFCInstance(status);
    // When ICU fails, the text is compared as it came.
    if (U_FAILURE(status))
        return std::string(text);
    auto normalised = nfc->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(
                                         text.data(), static_cast<std::int32_t>(text.size()))),
                                     status);
    if (U_FAILURE(status))
        return std::string(text);
    std::string out;
    normalised.toUTF8String(out);
    return out;
}

} // namespace

std::strong_ordering Revision::compareDevices(std::string_view a, std::string_view b)
{
    // Device identifiers are UUID texts: plain ASCII needs no normalising.
    if ((isAscii(a) && isAscii(b)) || !isUtf8(a) || !isUtf8(b))
        return a.compare(b) <=> 0;
    // An accented letter written as one code point equals the same letter followed by a combining
    // accent, although their bytes differ.
    return composed(a).compare(composed(b)) <=> 0;
}

std::int64_t Revision::counterAfter(std::int64_t largest)
{
    // Tested before adding, because signed overflow is undefined: 7 gives 8, while the largest
    // value throws.
    if (largest == std::numeric_limits<std::int64_t>::max())
        throw std::overflow_error("the revision counter has no next value");
    return largest + 1;
}

Json Coding<Revision>::encode(const Revision& r)
{
    return ObjectEncoder().field("counter", r.counter).field("device", r.device).done();
}

Revision Coding<Revision>::decode(const Decoder& d)
{
    return {d.decode<std::int64_t>("counter"), d.decode<std::string>("device")};
}

} // namespace SwingModel
