// SVG figures rendered to PNG and PDF with librsvg and cairo, where mbplot
// was built with them.
#pragma once

#include <optional>
#include <string>

namespace plot {

// Whether this build can render PNGs.
bool png_available();

// The largest PNG the renderer draws: cairo's limit on a side, and a bound
// on the pixels in all (4 bytes each, held at once).
inline constexpr double kMaxPngSide = 32767;
inline constexpr double kMaxPngPixels = 1 << 28;

// Why a figure of width x height CSS pixels (96 to the inch) cannot be a PNG
// at dpi, with the largest width and height that can; empty where it can.
std::string png_size_problem(double width, double height, double dpi);

// The figure at `dpi` dots per inch (its SVG size taken at 96), as PNG
// bytes that record that resolution: opaque (RGB on white) unless
// transparent; nullopt where the build has no renderer. Throws
// std::runtime_error when the SVG cannot be rendered.
std::optional<std::string> svg_to_png(const std::string& svg, double dpi, bool transparent = false);

// The figure as a one-page PDF of its size (96 CSS pixels to the inch),
// vector, its fonts embedded; nullopt where the build has no renderer.
// Throws std::runtime_error when the SVG cannot be rendered.
std::optional<std::string> svg_to_pdf(const std::string& svg);

}  // namespace plot
