/*
 * Stores text secrets through a SecretBackend, one item per service and account, in two styles
 * that share the backend calls but not their rules. KeychainStore carries its own service name,
 * trims what it stores and treats an empty value as a deletion; SecretStore fixes the service,
 * stores values unchanged and repairs bad UTF-8 on reading. Both write by updating first and
 * adding only when the item was not found. Failed writes and removals throw with the backend's
 * status, while failed reads come back as nothing.
 */
#include "Persistence/KeychainStore.h"

#include "Persistence/LibraryIdentity.h"

#include "AnalysisCore/TextCharacters.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <string_view>

namespace Persistence {

namespace {

// The case and its status, as the settings screen shows it after its own sentence.
std::string describe(const char* caseName, std::int32_t status)
{
    // A status of -5 with the case name "denied" gives "denied(-5)".
    return std::string(caseName) + "(" + std::to_string(status) + ")";
}

// White space and line breaks: the space separators, tab and the line and paragraph breaks.
bool isWhitespaceOrNewline(UChar32 c)
{
    // The range 0x0A to 0x0D covers line feed, vertical tab, form feed and carriage return. The
    // no-break space is a space separator and counts; the zero-width space is a format character
    // and does not.
    return c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029 ||
           u_charType(c) == U_SPACE_SEPARATOR;
}

// Walks whole code points inwards from both ends, so a multi-byte space is removed entire or not
// at all. For " ab\n" begin stops at 1 and end at 3, which leaves the two bytes "ab".
std::string trimmed(const std::string& text)
{
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        // ICU gives a negative code point for malformed UTF-8; trimming stops there, so bad bytes
        // stay in the result.
        if (c < 0 || !isWhitespaceOrNewline(c))
            break;
        begin = next;
    }
    // Going no lower than begin means text made only of white space ends with both offsets equal,
    // hence empty.
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(s, begin, previous, c);
        if (c < 0 || !isWhitespaceOrNewline(c))
            break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

} // namespace

KeychainStore::Failure::Failure(std::int32_t status, const std::string& message)
    : std::runtime_error(describe("denied", status)), status_(status), detail_(message)
{
}

KeychainStore::KeychainStore(std::string service, std::shared_ptr<SecretBackend> backend)
    : service_(std::move(service)), backend_(std::move(backend))
{
}

void KeychainStore::set(const std::string& value, const std::string& account) const
{
    // Trimming comes before the empty test, so a value of spaces alone deletes the item too.
    auto secret = trimmed(value);
    if (secret.empty()) {
        remove(account);
        return;
    }
    auto updated = backend_->update(service_, account, secret, SecretAccessibility::whenUnlocked);
    if (updated.status == SecretStatus::success)
        return;
    // Only a missing item leads on to the add; any other status, a locked keyring for example, is
    // thrown.
    if (updated.status != SecretStatus::itemNotFound)
        throw Failure(updated.status, updated.message);
    auto added = backend_->add(service_, account, secret, SecretAccessibility::whenUnlocked);
    if (added.status != SecretStatus::success)
        throw Failure(added.status, added.message);
}

void KeychainStore::remove(const std::string& account) const
{
    auto result = backend_->remove(service_, account);
    if (result.status != SecretStatus::success && result.status != SecretStatus::itemNotFound)
        throw Failure(result.status, result.message);
}

bool KeychainStore::hasSecret(const std::string& account) const
{
    // Use lookUp where a missing item must be told apart from a keyring that could not answer.
    return lookUp(account) == SecretStatus::success;
}

std::int32_t KeychainStore::lookUp(const std::string& account) const
{
    return backend_->find(service_, account).status;
}

std::optional<std::string> KeychainStore::secret(const std::string& account) const
{
    std::int32_t ignored = SecretStatus::success;
    return secret(account, ignored);
}

std::optional<std::string> KeychainStore::secret(const std::string& account,
                                                 std::int32_t& status) const
{
    std::string bytes;
    status = backend_->copyData(service_, account, bytes).status;
    if (status != SecretStatus::success)
        return std::nullopt;
    // The status is already success here, so a caller seeing success with no text knows the stored
    // bytes were not UTF-8.
    if (!AnalysisCore::TextCharacters::isWellFormedUtf8(bytes))
        return std::nullopt;
    return bytes;
}

SecretStore::SecretError::SecretError(std::int32_t status, const std::string& message)
    : std::runtime_error(describe("unexpectedStatus", status)), status_(status), detail_(message)
{
}

void SecretStore::set(const std::string& value, const std::string& account, SecretBackend& backend)
{
    // No accessibility is passed on an update; only the add below names one.
    auto updated = backend.update(LibraryIdentity::bundleIdentifier, account, value, std::nullopt);
    if (updated.status == SecretStatus::itemNotFound) {
        auto added = backend.add(LibraryIdentity::bundleIdentifier, account, value,
                                 SecretAccessibility::afterFirstUnlock);
        if (added.status != SecretStatus::success)
            throw SecretError(added.status, added.message);
        return;
    }
    if (updated.status != SecretStatus::success)
        throw SecretError(updated.status, updated.message);
}

std::optional<std::string> SecretStore::get(const std::string& account, SecretBackend& backend)
{
    std::string bytes;
    // Every failure gives the same empty answer, so a missing item and an unreadable one look
    // alike to the caller.
    if (backend.copyData(LibraryIdentity::bundleIdentifier, account, bytes).status !=
        SecretStatus::success)
        return std::nullopt;
    return AnalysisCore::TextCharacters::repairedUtf8(bytes);
}

void SecretStore::remove(const std::string& account, SecretBackend& backend)
{
    auto result = backend.remove(LibraryIdentity::bundleIdentifier, account);
    if (result.status != SecretStatus::success && result.status != SecretStatus::itemNotFound)
        throw SecretError(result.status, result.message);
}

} // namespace Persistence
