// SVG figures rendered to PNG with librsvg, where mbplot was built with it.
#pragma once

#include <optional>
#include <string>

namespace plot {

// Whether this build can render PNGs.
bool png_available();

// The figure at `dpi` dots per inch (its SVG size taken at 96), as PNG
// bytes that record that resolution; nullopt where the build has no
// renderer. Throws std::runtime_error when the SVG cannot be rendered.
std::optional<std::string> svg_to_png(const std::string& svg, double dpi);

}  // namespace plot
