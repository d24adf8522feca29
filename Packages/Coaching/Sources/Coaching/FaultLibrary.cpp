#include "Coaching/FaultLibrary.h"

#include "SwingModel/JsonCoding.h"
#include "VelloranBuildPaths.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

namespace Coaching {

namespace {

bool viewIsKnown(const std::optional<std::string>& viewToken)
{
    return viewToken && *viewToken != "unknown";
}

bool listsView(const FaultLibrary::Fault& fault, const std::string& token)
{
    return std::ranges::find(fault.views, token) != fault.views.end();
}

std::filesystem::path executableFolder()
{
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : executable.parent_path();
}

} // namespace

FaultLibrary::LoadError::LoadError(Case errorCase, std::string detail)
    : std::runtime_error(errorCase == Case::notFound
                             ? "The fault catalogue was not found."
                             : "The fault catalogue is malformed: " + detail),
      case_(errorCase), detail_(std::move(detail))
{
}

FaultLibrary::LoadError FaultLibrary::LoadError::malformed(std::string detail)
{
    return {Case::malformed, std::move(detail)};
}

FaultLibrary::LoadError FaultLibrary::LoadError::notFound()
{
    return {Case::notFound, {}};
}

FaultLibrary FaultLibrary::load(const std::filesystem::path& file)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        throw LoadError::notFound();
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof())
        throw LoadError::notFound();
    FaultLibrary library;
    try {
        library = SwingModel::decodeJsonText<FaultLibrary>(text);
    } catch (const SwingModel::DecodingError& error) {
        throw LoadError::malformed(error.what());
    }
    std::set<std::string> seen;
    for (const auto& fault : library.faults)
        if (!seen.insert(fault.id).second)
            throw LoadError::malformed("two faults share an id");
    return library;
}

std::filesystem::path FaultLibrary::bundledPath()
{
    const auto folder = executableFolder();
    std::error_code error;
    if (!folder.empty() && std::filesystem::exists(folder / "resources" / "faults.json", error))
        return folder / "resources" / "faults.json";
    return std::filesystem::path(VELLORAN_RESOURCE_DIR) / "faults.json";
}

FaultLibrary FaultLibrary::bundled()
{
    return load(bundledPath());
}

FaultLibrary FaultLibrary::loaded(const std::optional<std::filesystem::path>& override)
{
    std::error_code error;
    if (override && std::filesystem::exists(*override, error)) {
        try {
            return load(*override);
        } catch (const LoadError&) {
            // A broken override falls back to the installed catalogue, as if it were absent.
        }
    }
    try {
        return bundled();
    } catch (const LoadError&) {
        return {};
    }
}

std::vector<FaultLibrary::Fault>
FaultLibrary::faultsVisibleFrom(const std::optional<std::string>& viewToken) const
{
    if (!viewIsKnown(viewToken))
        return faults;
    std::vector<Fault> visible;
    std::ranges::copy_if(faults, std::back_inserter(visible),
                         [&](const Fault& f) { return listsView(f, *viewToken); });
    return visible;
}

const FaultLibrary::Fault* FaultLibrary::fault(const std::string& id) const
{
    const auto found = std::ranges::find(faults, id, &Fault::id);
    return found == faults.end() ? nullptr : &*found;
}

std::vector<FaultLibrary::Fault>
FaultLibrary::unseeable(const std::vector<std::string>& ids,
                        const std::optional<std::string>& viewToken) const
{
    std::vector<Fault> out;
    if (!viewIsKnown(viewToken))
        return out;
    for (const auto& id : ids)
        if (const Fault* f = fault(id); f && !listsView(*f, *viewToken))
            out.push_back(*f);
    return out;
}

} // namespace Coaching

namespace SwingModel {

Json Coding<Coaching::FaultLibrary::Fault>::encode(const Coaching::FaultLibrary::Fault& fault)
{
    return ObjectEncoder()
        .field("id", fault.id)
        .field("name", fault.name)
        .field("positions", fault.positions)
        .field("views", fault.views)
        .field("lookFor", fault.lookFor)
        .field("drill", fault.drill)
        .optional("link", fault.link)
        .field("guides", fault.guides)
        .done();
}

Coaching::FaultLibrary::Fault Coding<Coaching::FaultLibrary::Fault>::decode(const Decoder& d)
{
    using Strings = std::vector<std::string>;
    return {d.decode<std::string>("id"),
            d.decode<std::string>("name"),
            d.decode<Strings>("positions"),
            d.decode<Strings>("views"),
            d.decode<std::string>("lookFor"),
            d.decode<std::string>("drill"),
            d.decodeIfPresent<std::string>("link"),
            d.decodeIfPresent<Strings>("guides").value_or(Strings{})};
}

Json Coding<Coaching::FaultLibrary>::encode(const Coaching::FaultLibrary& library)
{
    return ObjectEncoder().field("version", library.version).field("faults", library.faults).done();
}

Coaching::FaultLibrary Coding<Coaching::FaultLibrary>::decode(const Decoder& d)
{
    return {d.decode<std::int64_t>("version"),
            d.decode<std::vector<Coaching::FaultLibrary::Fault>>("faults")};
}

} // namespace SwingModel
