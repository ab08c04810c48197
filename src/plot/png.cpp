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
#include <png.h>

#include <csetjmp>
#include <vector>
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

// PNGs are compressed at this zlib level, with each row's "up" filter: a
// figure's rows repeat their neighbours, and cairo's writer (the default
// level, a filter chosen a row) spent two thirds of mbplot's time on the
// deflate for files 7 % smaller (Nigardsbreen's seven figures at 300 dpi:
// 1.39 MB in 1.2 s of mbplot against 1.49 MB in 0.66 s).
constexpr int kPngCompression = 2;

void append_png(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// The cairo image as PNG bytes: RGB where opaque, else RGBA (cairo's alpha
// is premultiplied; PNG's is not), with a pHYs chunk of its resolution so
// that it is placed at its size in a document.
std::string encode_png(cairo_surface_t* surface, bool alpha, double dpi) {
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* pixels = cairo_image_surface_get_data(surface);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("cannot start a PNG (out of memory)");
  }
  std::string out;
  std::vector<unsigned char> row(static_cast<size_t>(width) * (alpha ? 4 : 3));
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("cannot write the PNG");
  }
  png_set_write_fn(png, &out, append_png, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  const auto ppm = static_cast<png_uint_32>(std::lround(dpi / 0.0254));
  png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
  png_set_compression_level(png, kPngCompression);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const auto* src = reinterpret_cast<const uint32_t*>(pixels + static_cast<ptrdiff_t>(y) * stride);
    unsigned char* dst = row.data();
    for (int x = 0; x < width; ++x) {
      const uint32_t p = src[x];  // native-endian ARGB, premultiplied
      const unsigned a = alpha ? p >> 24 : 255;
      unsigned r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      if (a != 255 && a != 0) {
        r = (r * 255 + a / 2) / a;
        g = (g * 255 + a / 2) / a;
        b = (b * 255 + a / 2) / a;
      }
      *dst++ = static_cast<unsigned char>(r);
      *dst++ = static_cast<unsigned char>(g);
      *dst++ = static_cast<unsigned char>(b);
      if (alpha) *dst++ = static_cast<unsigned char>(a);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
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
  cairo_destroy(cr);
  g_object_unref(handle);
  if (!drawn) {
    cairo_surface_destroy(surface);
    throw std::runtime_error("cannot render the figure as PNG (" + message_of(error) + ")");
  }
  try {
    std::string png = encode_png(surface, transparent, dpi);
    cairo_surface_destroy(surface);
    return png;
  } catch (...) {
    cairo_surface_destroy(surface);
    throw;
  }
}

#endif

}  // namespace plot
