/*
 * Makes a text token for a file and later finds the file again from it, also after a rename within
 * its folder. The token is Base64 over a JSON record holding the absolute path and the identity
 * that stat reports. Resolving tries the stored path first and then scans that path's folder for
 * the same device and inode.
 */
#include "App/SourceBookmark.h"

#include "SwingModel/JsonCoding.h"

#include <QByteArray>

#include <sys/stat.h>

#include <cstdint>

namespace App::SourceBookmark {

namespace {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
};

// Only regular files have an identity here; a folder or a missing file gives none. As stat follows
// symbolic links, a link yields the identity of its target.
std::optional<FileIdentity> identity(const std::filesystem::path& file)
{
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return FileIdentity{
        static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
        static_cast<std::int64_t>(info.st_size),
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// Both numbers are needed, since an inode number is unique only within one device. A rename on the
// same file system keeps them.
bool sameFile(const FileIdentity& a, const FileIdentity& b)
{
    return a.device == b.device && a.inode == b.inode;
}

} // namespace

std::optional<std::string> make(const std::filesystem::path& file)
{
    std::error_code error;
    const auto absolute = std::filesystem::absolute(file, error).lexically_normal();
    if (error)
        return std::nullopt;
    const auto found = identity(absolute);
    if (!found)
        return std::nullopt;
    const nlohmann::ordered_json record = {
        {"path", absolute.string()},
        {"device", found->device},
        {"inode", found->inode},
        {"size", found->size},
        {"modified", found->modifiedNanoseconds},
    };
    const auto text = record.dump();
    return QByteArray(text.data(), static_cast<qsizetype>(text.size())).toBase64().toStdString();
}

std::optional<Resolved> resolve(std::string_view base64)
{
    // Strict decoding refuses a damaged token instead of skipping its bad characters.
    const auto decoded = QByteArray::fromBase64Encoding(
        QByteArray(base64.data(), static_cast<qsizetype>(base64.size())),
        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    FileIdentity stored;
    std::filesystem::path path;
    try {
        const auto document = SwingModel::parseJsonText(decoded.decoded.toStdString());
        const auto record = document.root();
        const auto storedPath = record.find("path");
        const auto device = record.find("device");
        const auto inode = record.find("inode");
        const auto size = record.find("size");
        using SwingModel::JsonType;
        // The type checks come before the values are taken. Size may arrive as either integer
        // type, but an unsigned one above INT64_MAX would not fit the signed field and is refused.
        if (!storedPath || !storedPath->isString() || !device ||
            device->type() != JsonType::unsignedInteger || !inode ||
            inode->type() != JsonType::unsignedInteger || !size ||
            (size->type() != JsonType::integer &&
             (size->type() != JsonType::unsignedInteger ||
              size->unsignedInteger() > std::uint64_t(INT64_MAX))))
            return std::nullopt;
        path = std::string(storedPath->string());
        stored.device = device->unsignedInteger();
        stored.inode = inode->unsignedInteger();
        stored.size = size->integer();
    } catch (const SwingModel::DecodingError&) {
        return std::nullopt;
    }
    // A relative path would depend on the folder the program happens to run in.
    if (!path.is_absolute() || !path.has_filename())
        return std::nullopt;

    // The path alone is not enough, as another file may have taken the name. One with the same
    // identity but another size is left to the scan below, which does not compare sizes and
    // returns it with true.
    if (const auto now = identity(path); now && sameFile(*now, stored) && now->size == stored.size)
        return Resolved{path, false};

    std::error_code error;
    // Looks at the entries of this one folder and does not descend. The error code keeps an
    // unreadable folder from throwing; the loop then ends without a result.
    for (std::filesystem::directory_iterator entry(path.parent_path(), error), end;
         !error && entry != end; entry.increment(error)) {
        if (const auto candidate = identity(entry->path());
            candidate && sameFile(*candidate, stored))
            return Resolved{entry->path(), true};
    }
    return std::nullopt;
}

} // namespace App::SourceBookmark
