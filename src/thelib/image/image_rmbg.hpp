// Background removal with the model of the tool "tool.model.briaai_rmbg": an
// ONNX model taking "input" [1, 3, 1024, 1024] (RGB planes, byte / 255 - 0.5)
// and answering "output" whose plane [0, 0] is a 1024 x 1024 mask. The model
// is loaded once into a process-wide slot and kept until the process ends.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "thelib/base/result.hpp"
#include "thelib/image/image.hpp"

struct OrtSession;

namespace qm::image_rmbg {

inline constexpr const char* kToolId = "tool.model.briaai_rmbg";
inline constexpr const char* kLogTarget = "project::thelib::image_rmbg";
inline constexpr uint32_t kModelSide = 1024;

// A loaded model. The session is never released: the slot keeps it for the
// life of the process.
class Rmbg {
public:
    static Result<Rmbg> load(const std::string& model_path);

    // The image (any layout, any size) with its background made transparent:
    // 8-bit RGBA of the same size.
    Result<image::Image> remove_background(const image::Image& image) const;

private:
    OrtSession* session_ = nullptr;
    std::vector<std::string> output_names_;
};

// The two halves around the model's run, public for the benchmark:
// the input values for an image (stretched to the 1024 square, RGB planes,
// byte / 255 - 0.5), and the cut-out made from the model's output plane
// (normalised, stretched back to the source's size, applied as alpha).
Result<std::vector<float>> model_input(const image::Image& image);
Result<image::Image> cut_out(const image::Image& source, std::span<const float> plane);

// The mask bytes (0 background .. 255 foreground) of the model's raw output
// plane: stretched from its smallest to its largest value; a constant plane
// gives 0 everywhere. Values that are not numbers count as 0.
std::vector<uint8_t> normalise_mask(std::span<const float> plane);

// The source's colour with the red channel of `mask` (8-bit RGBA of the same
// size) as alpha.
Result<image::Image> apply_mask(const image::Image& source, const image::Image& mask);

// Loads the model from `model_path` on first use (a failed load is tried
// again at the next call) and removes the background. Removals run one at a
// time.
Result<image::Image> remove_background(const image::Image& image, const std::string& model_path);

}  // namespace qm::image_rmbg
