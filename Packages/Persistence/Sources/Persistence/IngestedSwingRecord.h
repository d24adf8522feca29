#pragma once

#include "SwingModel/Records.h"

#include <concepts>
#include <optional>
#include <string>

namespace Persistence {

/// What the ingest reports for a swing whose media it has written (the media pipeline's
/// `IngestedSwing`, which this module cannot name).
template <class I>
concept IngestedSwingFacts = requires(const I& i)
{
    {
        i.id
        } -> std::convertible_to<std::string>;
    {
        i.ordinal
        } -> std::convertible_to<std::int64_t>;
    {
        i.frameRange.lowerBound
        } -> std::convertible_to<std::int64_t>;
    {
        i.frameRange.upperBound
        } -> std::convertible_to<std::int64_t>;
    {
        i.proxyRelativePath
        } -> std::convertible_to<std::string>;
    {
        i.filmstripRelativePath
        } -> std::convertible_to<std::optional<std::string>>;
    {
        i.displaySize
        } -> std::convertible_to<SwingModel::DisplaySize>;
    {
        i.frameDuration
        } -> std::convertible_to<SwingModel::FrameDuration>;
    {
        i.color
        } -> std::convertible_to<SwingModel::ColorInfo>;
    {
        i.hasAudio
        } -> std::convertible_to<bool>;
};

/// A new, unsaved swing record for an ingested swing: unknown view, the identity transform, an
/// empty annotation document, no impact, club, shot data or coaching, and `now` as its creation
/// and update time. Its first save stamps the revision.
template <IngestedSwingFacts Ingested>
SwingModel::SwingRecord ingestedSwingRecord(const Ingested& ingested, const std::string& sessionID,
                                            const std::string& now)
{
    return SwingModel::SwingRecord(
        ingested.id, sessionID, ingested.ordinal, SwingModel::ViewAngle::unknown,
        ingested.frameRange.lowerBound, ingested.frameRange.upperBound, ingested.frameDuration,
        ingested.displaySize, {1, 0, 0, 1, 0, 0}, ingested.color, ingested.hasAudio,
        ingested.proxyRelativePath, ingested.filmstripRelativePath,
        SwingModel::AnnotationDocument{1, {}}, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt, std::nullopt, now, now, std::nullopt);
}

} // namespace Persistence
