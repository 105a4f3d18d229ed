#pragma once

// What the fuzz targets share: stating a promise, and a UTF-8 check of
// their own.

#include <string_view>

namespace velloway::fuzz {

// Ends the run with "broken promise: `promise`" on standard error when
// `kept` is false, so that libFuzzer keeps the input that broke it.
void require(bool kept, const char* promise);

// Whether `bytes` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF. Written here rather than taken from the code under
// test, so that the two check each other.
bool isValidUtf8(std::string_view bytes);

}  // namespace velloway::fuzz
