#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace AnalysisCore {

/// User-perceived characters (extended grapheme clusters) of UTF-8 text, and the letter tests
/// and case mappings of launch-monitor captions and typed values. A letter with a combining
/// mark is one character, so it is kept, dropped and compared whole.
namespace TextCharacters {

/// The characters of `text` in order, each a view into `text`. Ill-formed UTF-8 is split by
/// scalar, each bad byte its own character.
std::vector<std::string_view> characters(std::string_view text);

/// The last character of `text`; empty for empty text.
std::string_view lastCharacter(std::string_view text);

/// Whether the character's first scalar is alphabetic in Unicode (letters of every script,
/// letter numbers such as Roman numerals, and the marks that spell vowels).
bool isLetter(std::string_view character);

/// Full Unicode case mappings in no particular language (ß upper-cases to SS, a final Σ
/// lower-cases to ς). Ill-formed UTF-8 comes back with U+FFFD in place of the bad bytes.
std::string uppercased(std::string_view text);
std::string lowercased(std::string_view text);

/// Whether the bytes are well-formed UTF-8.
bool isWellFormedUtf8(std::string_view text);
/// The text with each ill-formed sequence (its maximal invalid part) replaced by one U+FFFD.
std::string repairedUtf8(std::string_view text);

} // namespace TextCharacters
} // namespace AnalysisCore
