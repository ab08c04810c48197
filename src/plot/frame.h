// The frame every figure of mbplot is drawn in: its size, the title, the
// axes with their ticks, the legend and the notes, laid out from the size
// of their text so that nothing overlaps at any size the options allow.
//
// Sizes are CSS pixels (96 to the inch). Every text is 11 pt (kTextPx) at
// the figure's size where the figure has room for it, and scaled down with
// the whole figure, to no less than 7 pt, where it has not (drawn_to_fit).
// The default 520 x 400 px (138 x 106 mm) keeps 11 pt text; scaled into a
// 90 mm column, its text is 7 pt.
//
// A chart is drawn in four steps: a Frame from the texts around the plot
// area (which fixes the area's height), the y ticks for that height, then
// the x ticks for the width the y labels leave, then draw() and the data.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "plot/svg.h"
#include "textio/error.h"

namespace plot {

// A figure's size as shown, and the scale of its text. At scale 1 the
// figure is laid out at its size, every text kTextPx; at a smaller scale it
// is laid out at its size / scale and drawn scaled down to its size, lines,
// markers and text alike.
struct FigureSize {
  double width = 520, height = 400;
  double scale = 1;
  // The least share of the layout's height that the plot area must take
  // (and half as much again of its width); 0: only kMinArea px each way.
  double least_share = 0;
  // What a figure holds beside its plot: the title and subtitle, the notes
  // under it, the report's values beside the exact fit. A journal's figure
  // (mbplot --style paper) leaves them out, and the texts go into caption,
  // where one is given, for a caption written beside the figure.
  bool title = true, notes = true, legacy = true;
  std::string* caption = nullptr;
  // The figure's file name without ".svg" where a panel's id is not it: what
  // an error names.
  std::string figure{};
};

// The least scale of text: 7 pt, as small as a journal's figures print.
inline constexpr double kLeastScale = 7.0 / 0.75 / kTextPx;

// A figure's text does not fit its size: nothing is drawn.
class FigureTooSmall : public textio::Error {
 public:
  using textio::Error::Error;
};

// The figures of one set, each draw(size) of them, with one scale of text
// that fits them all. A set the default size or larger keeps 11 pt text
// (FigureTooSmall where that leaves too small a plot area). A smaller one
// is drawn at the largest scale, from 1 down to kLeastScale, that leaves
// every plot area a third of its figure's height and half its width; at
// kLeastScale, any plot area that can be drawn at all.
using DrawFigure = std::function<std::string(const FigureSize&)>;
std::vector<std::string> drawn_to_fit(const FigureSize& size, const std::vector<DrawFigure>& draws);

// Colours that stay apart for readers with any common colour blindness.
inline constexpr const char* kBlue = "#0072b2";
inline constexpr const char* kVermillion = "#d55e00";
inline constexpr const char* kGreen = "#009e73";
inline constexpr const char* kOrange = "#e69f00";
inline constexpr const char* kDark = "#222222";
inline constexpr const char* kGrey = "#777777";

// The units of balances, metres of water equivalent, and of annual values,
// the same a year: with no-break spaces, so that no line of text breaks
// inside a unit.
inline constexpr const char* kWaterEquivalent = "m\u00a0w.e.";
inline constexpr const char* kPerYear = "m\u00a0w.e.\u00a0a\u207b\u00b9";

// lo and hi widened to take v.
inline void widen(double v, double& lo, double& hi) {
  lo = std::min(lo, v);
  hi = std::max(hi, v);
}

// A subtitle: what is drawn from which values, and how many points and
// measurements they rest on ("Residuals, the report's passes; 18 points,
// 168 measurements"), each number kept on one line with its noun.
std::string figure_subtitle(const std::string& what, size_t points, size_t measurements);

// About how wide a text is in a sans-serif face (a generous estimate, so
// that texts placed by it do not touch).
double text_width(const std::string& text, double font_px = kTextPx);
// The text cut into lines of at most `width` pixels, between words.
std::vector<std::string> wrap(const std::string& text, double width, double font_px = kTextPx);

// A legend entry: its symbol, drawn centred on (x, y) within 24 x 14 px,
// and its text. Only what is drawn gets an entry.
using LegendSymbol = std::function<void(Svg&, double x, double y)>;
struct LegendEntry {
  std::string text;
  LegendSymbol symbol;
};
// A line across the symbol's width, of the given stroke attributes.
LegendSymbol line_symbol(const std::string& stroke);
// A blue bar up and a vermillion one down: year deviations.
LegendSymbol deviation_symbol();

// An open marker (white, a little transparent, outlined): the report's
// values drawn beside an exact fit.
void open_circle(Svg& svg, double x, double y, double r, const char* stroke, const std::string& attrs);
void open_square(Svg& svg, double x, double y, double half, const char* stroke, const std::string& attrs);

// A year's deviation as a bar from 0, blue up and vermillion down, of
// class "bar pos" or "bar neg", with `data` attributes.
void deviation_bar(Svg& svg, const Scale& sx, const Scale& sy, double year, double value, double width,
                   const std::string& data);

struct Axis {
  Ticks ticks;
  std::string label;
  int decimals = 0;
};

class Frame {
 public:
  // id: unique among the figures of a page (it prefixes the SVG ids).
  Frame(const FigureSize& size, std::string id, const std::string& title, const std::string& subtitle,
        std::vector<LegendEntry> legend, const std::vector<std::string>& notes);

  // How many y ticks the plot area's height holds, about.
  int y_tick_count() const;
  // Sets the y axis, or the left and right ones; this fixes the plot
  // area's left and right edges.
  void set_y(Axis left);
  void set_y(Axis left, Axis right);
  // An x axis with its ticks but without their labels or its own (the upper
  // of stacked panels, whose x axis is the lower one's): their room goes to
  // the plot area. Call before set_y.
  void drop_x_labels();
  // Panels stacked over one x axis share their plot's left and right
  // edges: each takes the narrower of its own and the other's (call after
  // set_y on both, before x_ticks).
  void align_edges(Frame& other);
  // Round ticks over [lo, hi], as many as the plot area's width holds
  // with their labels apart; whole numbers only, where asked.
  Ticks x_ticks(double lo, double hi, bool whole_numbers) const;
  // The x axis; the plot area spans [lo, hi] (ticks outside it are not drawn).
  void set_x(Axis axis, double lo, double hi);

  double left() const { return left_; }
  double right() const { return right_; }
  double top() const { return top_; }
  double bottom() const { return bottom_; }
  Scale x() const { return {xlo_, xhi_, left_, right_}; }
  Scale y() const { return {y_.ticks.lo, y_.ticks.hi, bottom_, top_}; }
  Scale y2() const { return {y2_.ticks.lo, y2_.ticks.hi, bottom_, top_}; }
  const std::string& id() const { return id_; }

  // The frame, grid, ticks, labels, title, legend and notes; opens the
  // plot group (class "plot", with the axis ranges as data attributes),
  // which finish() closes.
  void draw(Svg& svg) const;
  std::string finish(Svg& svg) const;

  // The SVG for the frame's size, named by its title and subtitle.
  Svg svg() const { return Svg(width_, height_, size_.width, size_.height, name_); }

  // A side panel at the right of the plot, sharing its y axis, with an x
  // axis of its own: the plot area gives up `share` of its width to it
  // (call after set_y, before x_ticks). draw() draws its frame and grid;
  // side_x() scales its values, draw_side_axis() its ticks and label,
  // level with the x axis's.
  void reserve_side(double share);
  bool has_side() const { return side_right_ > side_left_; }
  Scale side_x(double lo, double hi) const { return {lo, hi, side_left_, side_right_}; }
  void draw_side_axis(Svg& svg, const Ticks& ticks, const std::string& label, int decimals) const;

 private:
  void place_y_axes();  // the plot area's left and right edges, from the y axes

  FigureSize size_;
  double width_, height_;  // the layout's size: the figure's size / its scale
  std::string id_, name_;
  std::vector<std::string> title_, subtitle_, notes_;
  std::vector<std::vector<size_t>> legend_rows_;
  std::vector<LegendEntry> legend_;
  bool right_axis_ = false;
  bool x_labels_ = true;
  double top_ = 0, bottom_ = 0, left_ = 0, right_ = 0;
  double side_left_ = 0, side_right_ = 0;
  double xlo_ = 0, xhi_ = 1;
  Axis x_, y_, y2_;
};

// The axes of point terms (m w.e. a-1) over [tlo, thi] against altitude
// (m) over [zlo, zhi], the frame drawn into a new SVG and the zero line
// where the terms cross it: the start of every altitude figure.
Svg altitude_frame(Frame& f, double zlo, double zhi, double tlo, double thi);

// Two panels stacked in one figure over one x axis, one y axis each: the
// upper takes `share` of the height (and the title), the lower the rest (and
// the legend and notes, its caption text kept in *caption where the figure
// keeps one). Each panel is a Frame of its own size; the upper calls
// drop_x_labels(), both align_edges() before their x ticks.
FigureSize upper_panel(const FigureSize& size, double share);
FigureSize lower_panel(const FigureSize& size, double share, std::string* caption);
// The whole figure from the two panels' SVGs; name: its title for readers.
std::string stacked_svg(const FigureSize& size, double share, const std::string& name, const std::string& upper,
                        const std::string& lower);

// The upper panel's shares tried in turn: half, then less where the lower
// panel (with the legend and notes) leaves its plot too little room, as at
// a journal's column width. draw(share) forms the whole figure; the first
// share that fits is the one drawn, and the last one's FigureTooSmall is
// thrown where none does.
inline constexpr double kUpperShares[] = {0.5, 0.45, 0.4, 0.375, 0.35, 0.325, 0.3};
std::string stacked_to_fit(const std::function<std::string(double)>& draw);

// Round ticks over [lo, hi] that the values fill at least half of: a panel
// of half a figure's height holds few ticks, and the coarse step of few
// would leave most of it empty; one tick more where it does.
Ticks filling_ticks(double lo, double hi, int count);

// A vertical error bar from y1 to y2 with caps `cap` wide, of class cls.
void error_bar(Svg& svg, double x, double y1, double y2, double cap, const std::string& cls = "errorbar",
               const std::string& attrs = "");

// Ticks for two y axes that put zero at the same height: both ranges are
// widened to include 0 and to the same number of steps below and above it.
std::pair<Ticks, Ticks> zero_aligned_ticks(double lo1, double hi1, double lo2, double hi2, int count);

}  // namespace plot
