/*
 * Codes a coaching report and its faults as JSON objects, and derives what a reader shows from
 * them: severity labels, fault identities and the ranked list. Encoding a report encodes its
 * faults through their own coding, and decoding does the same in reverse.
 */
#include "SwingModel/CoachingReport.h"
#include "SwingModel/JsonCoding.h"

#include <algorithm>

namespace SwingModel {

std::string_view title(CoachingSeverity severity)
{
    switch (severity) {
    case CoachingSeverity::minor:
        return "Minor";
    case CoachingSeverity::worthWorkingOn:
        return "Worth working on";
    case CoachingSeverity::major:
        return "Major";
    }
    // Reached by a value that is none of the cases, which gets an empty label.
    return {};
}

std::string CoachingFault::id() const
{
    if (libraryID)
        return *libraryID;
    // Title "Sway" at "p4" gives "Swayp4"; two faults outside the catalogue with the same title
    // and position share an id.
    return title + position.value_or("");
}

std::vector<CoachingFault> CoachingReport::ranked() const
{
    auto out = faults;
    // Sorts a copy: minor, major, minor comes out as major, then the two minors in their given
    // order.
    std::ranges::stable_sort(out, std::greater{}, &CoachingFault::severity);
    return out;
}

Json Coding<CoachingFault>::encode(const CoachingFault& f)
{
    return ObjectEncoder()
        .optional("libraryID", f.libraryID)
        .field("title", f.title)
        .field("observation", f.observation)
        .field("drill", f.drill)
        .optional("position", f.position)
        .field("severity", f.severity)
        .done();
}

CoachingFault Coding<CoachingFault>::decode(const Decoder& d)
{
    // Values fill the members by position, so this order must follow the struct's; swapping two
    // strings would still compile.
    return {d.decodeIfPresent<std::string>("libraryID"), d.decode<std::string>("title"),
            d.decode<std::string>("observation"),        d.decode<std::string>("drill"),
            d.decodeIfPresent<std::string>("position"),  d.decode<CoachingSeverity>("severity")};
}

Json Coding<CoachingReport>::encode(const CoachingReport& r)
{
    return ObjectEncoder()
        .field("version", r.version)
        .field("model", r.model)
        .field("summary", r.summary)
        .field("faults", r.faults)
        .field("askedAt", r.askedAt)
        .done();
}

CoachingReport Coding<CoachingReport>::decode(const Decoder& d)
{
    return {d.decode<std::int64_t>("version"), d.decode<std::string>("model"),
            d.decode<std::string>("summary"), d.decode<std::vector<CoachingFault>>("faults"),
            d.decode<std::string>("askedAt")};
}

} // namespace SwingModel
