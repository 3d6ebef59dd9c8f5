// The inference library (onnxruntime's C API), loaded on first use so that a
// program that never removes a background never maps it. It is looked for
// beside the installation ("<exe dir>/../lib") and then in the folder the
// build was configured with.
#pragma once

#include <onnxruntime_c_api.h>

#include <cstdint>
#include <string>

#include "thelib/base/result.hpp"

namespace qm::onnx {

// The version of the C API's function table we use.
inline constexpr uint32_t kApiVersion = 18;

// The C API's function table (version 18), or why the library cannot be used.
Result<const OrtApi*> api();

// The message of a failed call, with the status released; empty for success.
std::string take_error(const OrtApi* api, OrtStatus* status);

}  // namespace qm::onnx
