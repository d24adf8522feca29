/*
 * Splits UTF-8 into grapheme clusters with ICU, tests and case-maps characters, and checks or
 * repairs the encoding. The splitting functions return views into the caller's bytes, so that
 * storage must outlive them. Case mapping runs through UTF-16 and back, as ICU's string functions
 * work on UTF-16, while splitting stays on the UTF-8 bytes. Ill-formed text takes a separate path
 * that cuts it by scalar and does not reach the break iterator.
 */
#include "AnalysisCore/TextCharacters.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>

namespace AnalysisCore::TextCharacters {

namespace {

// Fallback splitter for text the break iterator is not given; the views laid end to end reproduce
// the input byte for byte.
std::vector<std::string_view> scalars(std::string_view text)
{
    std::vector<std::string_view> result;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t at = 0; at < length;) {
        const std::int32_t start = at;
        UChar32 c;
        // U8_NEXT moves `at` past at least one byte even on bad input, so the loop ends and no
        // view is empty.
        U8_NEXT(bytes, at, length, c);
        (void)c;
        result.push_back(
            text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
    }
    return result;
}

bool isWellFormed(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t at = 0; at < length;) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        // U8_NEXT reports an ill-formed sequence as a negative code point.
        if (c < 0)
            return false;
    }
    return true;
}

std::u16string toUtf16(std::string_view text)
{
    // One unit per byte is enough: sequences of one to three bytes give one unit and four bytes
    // give two. ASCII fills the buffer exactly, which ICU reports as a warning that still counts
    // as success.
    std::u16string result(text.size(), u'\0');
    std::int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(result.data(), static_cast<std::int32_t>(result.size()), &written,
                         text.data(), static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr,
                         &status);
    result.resize(U_SUCCESS(status) ? static_cast<std::size_t>(written) : 0);
    return result;
}

std::string toUtf8(const std::u16string& text)
{
    // A single unit needs at most three bytes, and a surrogate pair needs four for its two units,
    // so three per unit is enough.
    std::string result(text.size() * 3, '\0');
    std::int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(result.data(), static_cast<std::int32_t>(result.size()), &written,
                       text.data(), static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr,
                       &status);
    result.resize(U_SUCCESS(status) ? static_cast<std::size_t>(written) : 0);
    return result;
}

using CaseMapping = std::int32_t (*)(UChar*, std::int32_t, const UChar*, std::int32_t, const char*,
                                     UErrorCode*);

// Shared body of both case mappings. Bad bytes are already U+FFFD once the text is in UTF-16, so
// the mapping itself sees valid input.
std::string mapped(std::string_view text, CaseMapping mapping)
{
    const std::u16string source = toUtf16(text);
    if (source.empty())
        return {};
    // Full case mappings can lengthen text; ICU reports the needed size on overflow.
    std::u16string result(source.size() * 3 + 8, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    auto length =
        mapping(reinterpret_cast<UChar*>(result.data()), static_cast<std::int32_t>(result.size()),
                reinterpret_cast<const UChar*>(source.data()),
                static_cast<std::int32_t>(source.size()), "", &status);
    // On overflow `length` holds the full size needed, so one retry with exactly that much room
    // suffices. The status must be cleared first, because ICU functions return at once when handed
    // a failure.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        result.assign(static_cast<std::size_t>(length), u'\0');
        status = U_ZERO_ERROR;
        length = mapping(reinterpret_cast<UChar*>(result.data()),
                         static_cast<std::int32_t>(result.size()),
                         reinterpret_cast<const UChar*>(source.data()),
                         static_cast<std::int32_t>(source.size()), "", &status);
    }
    if (U_FAILURE(status))
        return std::string(text);
    // The buffer was oversized, so the unused zeros must go before conversion or they would end up
    // in the text.
    result.resize(static_cast<std::size_t>(length));
    return toUtf8(result);
}

} // namespace

std::vector<std::string_view> characters(std::string_view text)
{
    // ICU segments ill-formed text by its own substitutions; scalars keep byte offsets honest.
    if (!isWellFormed(text))
        return scalars(text);
    const auto length = static_cast<std::int64_t>(text.size());
    UErrorCode status = U_ZERO_ERROR;
    // Opening the bytes as a UText makes the iterator report byte offsets, which can cut `text`
    // directly. It is declared before the iterator and so is released after it.
    std::unique_ptr<UText, decltype(&utext_close)> utext(
        utext_openUTF8(nullptr, text.data(), length, &status), &utext_close);
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breaks(
        ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status), &ubrk_close);
    if (U_SUCCESS(status))
        ubrk_setUText(breaks.get(), utext.get(), &status);
    if (U_FAILURE(status))
        return scalars(text);
    std::vector<std::string_view> result;
    // Each boundary closes one character and opens the next. An "e" with a two-byte combining
    // accent followed by "x" has boundaries 0, 3 and 4, giving views of three bytes and one. Empty
    // text has no second boundary and gives no characters.
    for (std::int32_t start = ubrk_first(breaks.get()), end = ubrk_next(breaks.get());
         end != UBRK_DONE; start = end, end = ubrk_next(breaks.get()))
        result.push_back(
            text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    return result;
}

std::string_view lastCharacter(std::string_view text)
{
    // Splits the whole text to find its end, so the cost grows with the full length.
    const auto all = characters(text);
    return all.empty() ? std::string_view() : all.back();
}

bool isLetter(std::string_view character)
{
    if (character.empty())
        return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(character.data());
    std::int32_t at = 0;
    UChar32 c;
    U8_NEXT(bytes, at, static_cast<std::int32_t>(character.size()), c);
    // Marks after the first scalar are not looked at, and a bad first byte gives false.
    return c >= 0 && u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
}

std::string uppercased(std::string_view text)
{
    return mapped(text, &u_strToUpper);
}

std::string lowercased(std::string_view text)
{
    return mapped(text, &u_strToLower);
}

bool isWellFormedUtf8(std::string_view text)
{
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

std::string repairedUtf8(std::string_view text)
{
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    auto length = static_cast<std::int32_t>(text.size());
    std::string out;
    out.reserve(text.size());
    for (std::int32_t i = 0; i < length;) {
        std::int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // One replacement per failed step, not per byte: "A", E2, 82, "B" becomes "A", one U+FFFD,
        // "B", since E2 82 is a single truncated sequence.
        if (c < 0)
            out += "\xEF\xBF\xBD";
        else
            out.append(
                text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    return out;
}

} // namespace AnalysisCore::TextCharacters
