#include "SwingModel/DiskRefusal.h"

#include <cerrno>

#include <sys/statvfs.h>

namespace SwingModel::DiskRefusal {

namespace {

/// The status of the file system that holds `path`, or of its nearest folder that is there.
std::optional<struct statvfs> statusOf(std::filesystem::path path)
{
    if (path.empty())
        return std::nullopt;
    struct statvfs status {};
    while (::statvfs(path.c_str(), &status) != 0) {
        if (path == path.parent_path())
            return std::nullopt;
        path = path.parent_path();
    }
    return status;
}

} // namespace

std::optional<Kind> kind(int errorNumber)
{
    switch (errorNumber) {
    case ENOSPC:
    case EDQUOT:
        return Kind::full;
    case EROFS:
        return Kind::readOnly;
    case EACCES:
    case EPERM:
        return Kind::notAllowed;
    }
    return std::nullopt;
}

std::string sentence(Kind kind)
{
    switch (kind) {
    case Kind::full:
        return "The disk is full.";
    case Kind::readOnly:
        return "The disk is read-only.";
    case Kind::notAllowed:
        break;
    }
    return "Velloran is not allowed to write to the disk there.";
}

std::optional<std::string> sentence(int errorNumber)
{
    if (const auto refused = kind(errorNumber))
        return sentence(*refused);
    return std::nullopt;
}

std::optional<std::string> sentence(const std::error_code& error)
{
    // The system's codes are its error numbers, whether or not the library names their
    // condition (it leaves out a few, such as EDQUOT).
    if (error.category() == std::system_category() || error.category() == std::generic_category())
        return sentence(error.value());
    const auto condition = error.default_error_condition();
    if (condition.category() != std::generic_category())
        return std::nullopt;
    return sentence(condition.value());
}

bool onReadOnlyDisk(std::filesystem::path path)
{
    const auto status = statusOf(std::move(path));
    return status && (status->f_flag & ST_RDONLY) != 0;
}

int refusalNow(const std::filesystem::path& folder)
{
    const auto status = statusOf(folder);
    if (!status)
        return 0;
    if ((status->f_flag & ST_RDONLY) != 0)
        return EROFS;
    // The blocks an unprivileged writer may still take: a disk the golfer filled keeps none.
    if (status->f_bavail == 0)
        return ENOSPC;
    return 0;
}

} // namespace SwingModel::DiskRefusal
