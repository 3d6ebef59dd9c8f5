// How WebKit paints: without a GPU render node its DMA-BUF renderer draws in
// software at a high cost in start-up time and memory, so it is turned off
// then. Decided before the web context exists; WebKit's processes inherit it.
#pragma once

#include <string>

namespace qm::shell {

// Whether `dri_dir` holds a render node ("renderD" followed by its number).
bool has_render_node(const std::string& dri_dir = "/dev/dri");

// Sets WEBKIT_DISABLE_DMABUF_RENDERER=1 when `dri_dir` holds no render node
// and the variable is not set already; leaves it alone when one exists.
// Answers whether the variable was set here.
bool choose_renderer(const std::string& dri_dir = "/dev/dri");

}  // namespace qm::shell
