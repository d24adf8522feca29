#pragma once

#include "SwingModel/CodingDeclarations.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Coaching {

/// The catalogue of known swing faults ("faults.json") that coaching is expressed in. A plain
/// value: loading reads one file and keeps nothing.
struct FaultLibrary {
    struct Fault {
        /// Unique in the catalogue (exact comparison); what reports store as `libraryID`.
        std::string id;
        std::string name;
        /// Position names "p1" to "p10"; the first is the fault's default position.
        std::vector<std::string> positions;
        /// View tokens ("dtl", "faceOn") from which the fault can be judged.
        std::vector<std::string> views;
        /// What the fault looks like in a still; offered to the service.
        std::string lookFor;
        std::string drill;
        std::optional<std::string> link;
        std::vector<std::string> guides;

        bool operator==(const Fault&) const = default;
    };

    class LoadError : public std::runtime_error {
    public:
        enum class Case { malformed, notFound };

        static LoadError malformed(std::string detail);
        static LoadError notFound();

        Case errorCase() const { return case_; }
        const std::string& detail() const { return detail_; }
        bool operator==(const LoadError& other) const
        {
            return case_ == other.case_ && detail_ == other.detail_;
        }

    private:
        LoadError(Case errorCase, std::string detail);
        Case case_;
        std::string detail_;
    };

    std::int64_t version = 0;
    /// In file order; every list handed out keeps it.
    std::vector<Fault> faults;

    /// The override file when it exists and loads, else the copy installed with the program,
    /// else the empty catalogue. Never fails.
    static FaultLibrary loaded(const std::optional<std::filesystem::path>& override);
    /// The copy installed with the program.
    static FaultLibrary bundled();
    /// Where the installed copy is looked for: "resources/faults.json" beside the executable,
    /// else the build's resource folder.
    static std::filesystem::path bundledPath();
    /// Throws LoadError.
    static FaultLibrary load(const std::filesystem::path& file);

    /// Every fault when the view is not known (no token, or "unknown"), else those listing it.
    std::vector<Fault> faultsVisibleFrom(const std::optional<std::string>& viewToken) const;
    const Fault* fault(const std::string& id) const;
    /// The catalogue faults among `ids` that cannot be judged from the view, in the order of
    /// `ids`; nothing when the view is not known.
    std::vector<Fault> unseeable(const std::vector<std::string>& ids,
                                 const std::optional<std::string>& viewToken) const;

    bool operator==(const FaultLibrary&) const = default;
};

} // namespace Coaching

template <> struct SwingModel::Coding<Coaching::FaultLibrary::Fault> {
    static Json encode(const Coaching::FaultLibrary::Fault& fault);
    static Coaching::FaultLibrary::Fault decode(const Decoder& d);
};

template <> struct SwingModel::Coding<Coaching::FaultLibrary> {
    static Json encode(const Coaching::FaultLibrary& library);
    static Coaching::FaultLibrary decode(const Decoder& d);
};
