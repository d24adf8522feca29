#pragma once

#include "SwingModel/JsonCoding.h"

#include <optional>
#include <string>
#include <string_view>

namespace Persistence {

/// JSON documents as column text: compact, keys in field order, non-finite numbers refused.
struct JSONCoding {
    /// Throws `SwingModel::EncodingError` for a value that has no JSON form.
    template <class T> static std::string encode(const T& value)
    {
        return SwingModel::encodeJsonText(value);
    }

    /// The document in a column, or nothing when the text does not decode as one. Stored
    /// columns are read leniently: a damaged document never fails the row around it.
    template <class T> static std::optional<T> decodeColumn(std::string_view text)
    {
        try {
            return SwingModel::decodeJsonText<T>(text);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
};

} // namespace Persistence
