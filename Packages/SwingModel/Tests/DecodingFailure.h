#pragma once

#include "SwingModel/JsonCoding.h"

#include <gtest/gtest.h>

#include <string>

namespace SwingModelTest {

/// What a failed decoding is expected to report.
struct ExpectedFailure {
    SwingModel::DecodingError::Kind kind;
    SwingModel::CodingPath codingPath;
    std::string description;
};

/// Decodes `text` as T and checks that it fails exactly as expected.
template <class T> void expectDecodingFailure(const std::string& text, const ExpectedFailure& want)
{
    SCOPED_TRACE(text);
    try {
        SwingModel::decodeJsonText<T>(text);
        ADD_FAILURE() << "decoding succeeded";
    } catch (const SwingModel::DecodingError& e) {
        EXPECT_EQ(e.kind(), want.kind);
        EXPECT_EQ(e.codingPath(), want.codingPath);
        EXPECT_EQ(e.description(), want.description);
    }
}

} // namespace SwingModelTest
