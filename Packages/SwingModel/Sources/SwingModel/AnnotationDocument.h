#pragma once

#include "SwingModel/Annotation.h"
#include "SwingModel/CodingDeclarations.h"

#include <cstdint>
#include <vector>

namespace SwingModel {

/// A swing's annotations in drawing order: later ones lie on top of earlier ones.
struct AnnotationDocument {
    /// Every document this system writes carries `SchemaVersion::current`; reading accepts any.
    std::int64_t schemaVersion = 0;
    std::vector<Annotation> annotations;

    /// Throws the first annotation's first failing check, in list order.
    void validate() const;

    /// The annotations whose binding covers `frame`, in list order.
    std::vector<Annotation> visible(std::int64_t frame) const;

    bool operator==(const AnnotationDocument&) const = default;
};

template <> struct Coding<AnnotationDocument> {
    static Json encode(const AnnotationDocument& d);
    static AnnotationDocument decode(const Decoder& d);
};

} // namespace SwingModel
