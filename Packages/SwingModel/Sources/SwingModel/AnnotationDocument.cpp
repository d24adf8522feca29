/*
 * Applies the checks and frame bindings of single annotations to a swing's whole list, and
 * converts that list to and from JSON with its schema version.
 */
#include "SwingModel/AnnotationDocument.h"
#include "SwingModel/JsonCoding.h"

namespace SwingModel {

void AnnotationDocument::validate() const
{
    // An empty list passes; otherwise the first exception ends the loop.
    for (const auto& annotation : annotations)
        annotation.validate();
}

std::vector<Annotation> AnnotationDocument::visible(std::int64_t frame) const
{
    // Holds copies, so changing the result leaves the document as it was.
    std::vector<Annotation> out;
    for (const auto& annotation : annotations)
        if (annotation.binding.covers(frame))
            out.push_back(annotation);
    return out;
}

Json Coding<AnnotationDocument>::encode(const AnnotationDocument& d)
{
    return ObjectEncoder()
        .field("schemaVersion", d.schemaVersion)
        .field("annotations", d.annotations)
        .done();
}

AnnotationDocument Coding<AnnotationDocument>::decode(const Decoder& d)
{
    // The version is read but not compared with anything.
    return {d.decode<std::int64_t>("schemaVersion"),
            d.decode<std::vector<Annotation>>("annotations")};
}

} // namespace SwingModel
