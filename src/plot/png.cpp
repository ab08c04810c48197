// Rendering through librsvg and cairo (librsvg2-dev); without them the
// functions say there is no renderer.
#include "plot/png.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#ifdef MBFIT_HAVE_RSVG
#include <cairo-pdf.h>
#include <cairo.h>
#include <librsvg/rsvg.h>
#endif

#if defined(MBFIT_HAVE_RSVG) && defined(__SANITIZE_ADDRESS__)
// fontconfig, under librsvg, keeps its font caches for the life of the
// process; the leak checker would report them at exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace plot {

std::string png_size_problem(double width, double height, double dpi) {
  const double scale = dpi / 96, pw = std::ceil(width * scale), ph = std::ceil(height * scale);
  if (pw <= kMaxPngSide && ph <= kMaxPngSide && pw * ph <= kMaxPngPixels) return "";
  // The largest of each at this dpi, the other as given where that can be.
  const bool width_can = ph <= kMaxPngSide, height_can = pw <= kMaxPngSide;
  const double most_w = std::floor(std::min(kMaxPngSide, kMaxPngPixels / std::min(ph, kMaxPngSide)) / scale);
  const double most_h = std::floor(std::min(kMaxPngSide, kMaxPngPixels / std::min(pw, kMaxPngSide)) / scale);
  auto text = [](double v) { return std::to_string(static_cast<long>(v)); };
  std::string fix;
  if (width_can) fix = "--width of at most " + text(most_w) + " with this --height";
  if (width_can && height_can) fix += ", or ";
  if (height_can) fix += "--height of at most " + text(most_h) + " with this --width";
  if (!width_can && !height_can)
    fix = "--width and --height of at most " + text(std::floor(std::min(kMaxPngSide, std::sqrt(kMaxPngPixels)) / scale)) + " each";
  return "a PNG of " + text(pw) + " x " + text(ph) + " pixels (at " + text(dpi) +
         " dpi) is beyond what the renderer draws (at most " + text(kMaxPngSide) + " pixels a side and " +
         text(kMaxPngPixels) + " in all); at this --dpi give a " + fix + ", or give a lower --dpi";
}


#ifndef MBFIT_HAVE_RSVG

bool png_available() { return false; }
std::optional<std::string> svg_to_png(const std::string&, double, bool) { return std::nullopt; }
std::optional<std::string> svg_to_pdf(const std::string&) { return std::nullopt; }

#else

namespace {

uint32_t crc32(const unsigned char* p, size_t n) {
  uint32_t c = 0xffffffffu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return c ^ 0xffffffffu;
}

void put32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xffu);
}

// A pHYs chunk (pixels per metre) after the IHDR chunk, so that the image
// is placed at its size in a document. cairo writes none.
std::string with_resolution(const std::string& png, double dpi) {
  constexpr size_t kAfterHeader = 8 + 4 + 4 + 13 + 4;  // signature, IHDR length, type, data, CRC
  if (png.size() < kAfterHeader || png.compare(12, 4, "IHDR") != 0) return png;
  const auto ppm = static_cast<uint32_t>(std::lround(dpi / 0.0254));
  std::string chunk;
  put32(chunk, 9);
  chunk += "pHYs";
  put32(chunk, ppm);
  put32(chunk, ppm);
  chunk += '\x01';  // the unit is the metre
  put32(chunk, crc32(reinterpret_cast<const unsigned char*>(chunk.data()) + 4, chunk.size() - 4));
  return png.substr(0, kAfterHeader) + chunk + png.substr(kAfterHeader);
}

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// A GLib error's message, the error freed.
std::string message_of(GError* error) {
  const std::string what = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return what;
}

}  // namespace

bool png_available() { return true; }

std::optional<std::string> svg_to_pdf(const std::string& svg) {
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
  if (!handle) throw std::runtime_error("cannot read the figure for its PDF (" + message_of(error) + ")");
  gdouble w = 0, h = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) w = h = 0;
  const double pw = std::max(1.0, w * 72 / 96), ph = std::max(1.0, h * 72 / 96);  // points
  std::string pdf;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append, &pdf, pw, ph);
  cairo_t* cr = cairo_create(surface);
  const RsvgRectangle viewport{0, 0, pw, ph};
  const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  if (!drawn) throw std::runtime_error("cannot render the figure as PDF (" + message_of(error) + ")");
  return pdf;
}

std::optional<std::string> svg_to_png(const std::string& svg, double dpi, bool transparent) {
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
  if (!handle) throw std::runtime_error("cannot read the figure for its PNG (" + message_of(error) + ")");
  gdouble w = 0, h = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) w = h = 0;
  const double scale = dpi / 96;
  const int pw = static_cast<int>(std::ceil(w * scale)), ph = static_cast<int>(std::ceil(h * scale));
  cairo_surface_t* surface = cairo_image_surface_create(transparent ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24,
                                                        std::max(1, pw), std::max(1, ph));
  cairo_t* cr = cairo_create(surface);
  if (!transparent) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
  }
  const RsvgRectangle viewport{0, 0, static_cast<double>(pw), static_cast<double>(ph)};
  const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
  std::string png;
  if (drawn) cairo_surface_write_to_png_stream(surface, append, &png);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  if (!drawn) throw std::runtime_error("cannot render the figure as PNG (" + message_of(error) + ")");
  return with_resolution(png, dpi);
}

#endif

}  // namespace plot
