#pragma once

#include "ZuruvEri/ClipWriter.h"
#include "ZuruvEri/IngestError.h"

#include <functional>
#include <string>

/// What a media writer's run threw, as the golfer reads it; "no error" when it went through.
inline std::string writerErrorOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const ZuruvEri::IngestError& error) {
        return error.what();
    } catch (const ZuruvEri::ClipWriter::WriteError& error) {
        return error.what();
    }
    return "no error";
}
