#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace LibraryArchive {

/// Why a staged library is refused. No words of its own: `what()` is the generic description
/// naming the type and case number; the values it carries are read through the accessors.
class ImportError : public std::runtime_error {
public:
    enum class Case {
        notEnoughSpace,
        integrityCheckFailed,
        mediaMissing,
        migrationFailed,
        notOurDatabase,
        databaseMissing,
    };

    static ImportError notEnoughSpace(std::int64_t needed, std::int64_t available);
    static ImportError integrityCheckFailed(std::string firstRow);
    static ImportError mediaMissing(std::string proxyPath);
    static ImportError migrationFailed(std::string description);
    static ImportError notOurDatabase(std::int32_t applicationID);
    static ImportError databaseMissing();

    Case errorCase() const { return case_; }
    std::int64_t needed() const { return needed_; }
    std::int64_t available() const { return available_; }
    /// The integrity check's row, the missing proxy path or the migration failure.
    const std::string& text() const { return text_; }
    std::int32_t applicationID() const { return static_cast<std::int32_t>(needed_); }

    bool operator==(const ImportError& other) const
    {
        return case_ == other.case_ && needed_ == other.needed_ && available_ == other.available_ &&
               text_ == other.text_;
    }

private:
    ImportError(Case c, std::int64_t a, std::int64_t b, std::string text);
    Case case_;
    std::int64_t needed_;
    std::int64_t available_;
    std::string text_;
};

} // namespace LibraryArchive
