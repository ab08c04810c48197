// Laying out and drawing a figure's frame.
#include "plot/frame.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "textio/cores.h"
#include "textio/error.h"
#include "textio/parallel_for.h"

namespace plot {

namespace {

constexpr double kPad = 8;           // around the figure
constexpr double kTick = 5;          // tick length
constexpr double kLine = 1.25;       // line height, in font sizes
constexpr double kSymbol = 24;       // a legend symbol's width
constexpr double kMinArea = 60;      // the plot area's least width and height
constexpr double kBoldWidth = 1.08;  // bold text is wider

// The width is measured at text_width's default font size, kTextPx, so this serves tick labels and
// not titles. An empty list gives 0.
double widest(const std::vector<std::string>& texts) {
  double w = 0;
  for (const std::string& t : texts) w = std::max(w, text_width(t));
  return w;
}

// A tick's label, with a true minus sign.
std::string label(double v, int decimals) { return with_minus(num(v, decimals)); }

// The labels go through the same label() that draw() uses, so the widths reserved by
// place_y_axes() belong to the strings that are drawn.
std::vector<std::string> labels(const Axis& a) {
  std::vector<std::string> out;
  for (double v : a.ticks.values) out.push_back(label(v, a.decimals));
  return out;
}

// The constructor breaks the legend into rows by this width and draw() places the entries by it.
// The 6 is the gap between symbol and text, which draw() writes out again, so the two must change
// together.
double entry_width(const LegendEntry& e) { return kSymbol + 6 + text_width(e.text); }

}  // namespace

// Adds up one of three rough widths per character, in font sizes: "1962" is 4 x 0.62 = 2.48. A
// multi-byte character counts once, through its lead byte, at 0.62.
double text_width(const std::string& text, double font_px) {
  // Characters, not bytes: a UTF-8 continuation byte adds nothing.
  double em = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c & 0xC0) == 0x80) continue;
    if (c == ' ' || c == '.' || c == ',' || c == ':' || c == 'i' || c == 'l' || c == '(' || c == ')')
      em += 0.36;
    else if (c >= 'A' && c <= 'Z')
      em += 0.72;
    else
      em += 0.62;
  }
  return em * font_px;
}

// Fills each line greedily and breaks at plain spaces only, so words joined by no-break spaces
// stay together. An empty text gives no lines, and a piece wider than the line that cannot be
// broken stands overlong on a line of its own.
std::vector<std::string> wrap(const std::string& text, double width, double font_px) {
  std::vector<std::string> lines;
  std::string line;
  auto add = [&](const std::string& piece, bool spaced) {
    const std::string longer = line.empty() ? piece : line + (spaced ? " " : "") + piece;
    // The test for an empty line lets the first piece in whatever its width; without it an
    // overlong piece would push an empty line before itself.
    if (!line.empty() && text_width(longer, font_px) > width) {
      lines.push_back(line);
      line = piece;
    } else {
      line = longer;
    }
  };
  size_t at = 0;
  while (at < text.size()) {
    // At the last word find() gives npos, which min() turns into the text's size; at then becomes
    // size + 1 and the loop ends.
    const size_t end = std::min(text.find(' ', at), text.size());
    const std::string word = text.substr(at, end - at);
    // A word wider than a line ("Glacier-wide" beside a small panel) breaks
    // after its hyphens.
    const size_t hyphen = word.find('-');
    // The first hyphen must have text on both sides, so a word that begins with one, such as a
    // negative number, stays whole.
    if (text_width(word, font_px) > width && hyphen != std::string::npos && hyphen > 0 && hyphen + 1 < word.size()) {
      size_t from = 0;
      // "Glacier-wide" gives "Glacier-" and then "wide". Only the first piece is added with a
      // space before it, so pieces that land on one line join up again as the original word.
      for (size_t h = word.find('-'); from < word.size(); h = word.find('-', h + 1)) {
        const size_t to = h == std::string::npos || h + 1 >= word.size() ? word.size() : h + 1;
        add(word.substr(from, to - from), from == 0);
        from = to;
        if (h == std::string::npos) break;
      }
    } else {
      add(word, true);
    }
    at = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Lays the figure out at size / scale with text of constant size: 364 px at scale 0.7 becomes a
// layout 520 px wide. This fixes the plot area's top and bottom from the lines of text above and
// below it; left and right are provisional until set_y().
Frame::Frame(const FigureSize& size, std::string id, const std::string& title, const std::string& subtitle,
             std::vector<LegendEntry> legend, const std::vector<std::string>& notes)
    : size_(size),
      width_(size.width / size.scale),
      height_(size.height / size.scale),
      id_(std::move(id)),
      name_(subtitle.empty() ? title : title + ": " + subtitle),
      legend_(std::move(legend)) {
  const double inner = width_ - 2 * kPad;
  if (size.title) {
    // text_width() estimates regular weight, so the bold title is wrapped against a width narrowed
    // by the same factor that bold text gains.
    title_ = wrap(title, inner / kBoldWidth, kTitlePx);
    if (!subtitle.empty()) subtitle_ = wrap(subtitle, inner);
  }
  if (size.notes)
    for (const std::string& n : notes)
      for (const std::string& l : wrap(n, inner)) notes_.push_back(l);
  // The caption is built from the unwrapped texts, whether or not title and notes are drawn. It is
  // assigned and not appended, so a figure laid out again at another scale replaces its earlier
  // caption.
  if (size.caption) {
    std::string c = title.empty() ? "" : subtitle.empty() ? title + "." : title + ": " + subtitle + ".";
    for (const std::string& n : notes) c += (c.empty() ? "" : " ") + n;
    *size.caption = c;
  }
  // Legend entries left to right, a new row where the next does not fit.
  double used = 0;
  for (size_t k = 0; k < legend_.size(); ++k) {
    const double w = entry_width(legend_[k]);
    // Starting a row at -16 cancels the gap before its first entry: entries of 100 and 120 px use
    // 100 and then 236. An entry wider than the figure still gets a row, since the new row takes
    // it without another test.
    if (legend_rows_.empty() || used + 16 + w > inner) {
      legend_rows_.push_back({});
      used = -16;
    }
    legend_rows_.back().push_back(k);
    used += 16 + w;
  }
  const double lh = kLine * kTextPx;
  top_ = kPad + static_cast<double>(title_.size()) * kLine * kTitlePx + static_cast<double>(subtitle_.size()) * lh +
         0.9 * kTextPx;
  // Reserves, from the bottom edge up, the notes and legend rows, the legend's gap, two lines for
  // tick labels and axis label, and the tick length. draw() steps down through the same amounts,
  // which puts its last baseline a quarter of kTextPx above the padding. A change to one needs the
  // same change to the other.
  bottom_ = height_ - kPad - static_cast<double>(notes_.size() + legend_rows_.size()) * lh -
            (legend_rows_.empty() ? 0 : 0.4 * lh) - 2 * lh - kTick;
  left_ = kPad;
  right_ = width_ - kPad;
}

// Draws the whole set again at each scale until every figure fits, because one figure that is too
// small lowers the scale for all of them.
std::vector<std::string> drawn_to_fit(const FigureSize& size, const std::vector<DrawFigure>& draws) {
  // The figures at one size, each on a thread of its own (a draw only reads
  // what it shares); the first failure in their order is the one thrown.
  auto all = [&](const FigureSize& at) {
    // Sized before the threads start, so that each writes its own element and the vector does not
    // grow under them.
    std::vector<std::string> svgs(draws.size());
    textio::parallel_for(draws.size(), textio::usable_cores(), [&](size_t k) { svgs[k] = draws[k](at); });
    return svgs;
  };
  const FigureSize roomy;
  auto at = [&](double scale, double least_share) {
    FigureSize s = size;
    s.scale = scale;
    s.least_share = least_share;
    return s;
  };
  // Both sides must reach the default size for this branch. There is no retry here: a
  // FigureTooSmall goes straight to the caller.
  if (size.width >= roomy.width && size.height >= roomy.height) return all(at(1, 0));
  // Scales 1, 0.95, 0.9 ... and last kLeastScale itself.
  for (int k = 0;; ++k) {
    // With kLeastScale at 7/11, about 0.636, k = 7 gives 0.65 and k = 8 would give 0.60, which
    // max() raises to kLeastScale. max() returns that very value, so the comparisons with == below
    // are exact and the loop ends there.
    const double scale = std::max(kLeastScale, 1 - 0.05 * k);
    try {
      // Before the last scale each plot area must have its share of the figure; at the last one
      // the share drops to 0 and only kMinArea is asked for.
      return all(at(scale, scale == kLeastScale ? 0 : 1.0 / 3));
    } catch (const FigureTooSmall&) {
      if (scale == kLeastScale) throw;
    }
  }
}

std::string figure_subtitle(const std::string& what, size_t points, size_t measurements) {
  return what + "; " + textio::count_of(points, "point", "points", "\u00a0") + ", " +
         textio::count_of(measurements, "measurement", "measurements", "\u00a0");
}

LegendSymbol line_symbol(const std::string& stroke) {
  // The stroke is captured by value because the symbol is called later, from draw(), when the
  // caller's string may be gone.
  return [stroke](Svg& g, double x, double y) { g.line(x - 11, y, x + 11, y, stroke); };
}

LegendSymbol deviation_symbol() {
  return [](Svg& g, double x, double y) {
    g.rect(x - 7, y - 6, 6, 12, std::string("fill=\"") + kBlue + "\"");
    g.rect(x + 1, y - 2, 6, 8, std::string("fill=\"") + kVermillion + "\"");
  };
}

// attrs goes into the same element after the attributes set here, so it must not repeat fill,
// fill-opacity, stroke or stroke-width: XML forbids an attribute given twice.
void open_circle(Svg& svg, double x, double y, double r, const char* stroke, const std::string& attrs) {
  svg.circle(
      x, y, r,
      "fill=\"white\" fill-opacity=\"0.6\" stroke=\"" + std::string(stroke) + "\" stroke-width=\"1.2\" " + attrs);
}

void open_square(Svg& svg, double x, double y, double half, const char* stroke, const std::string& attrs) {
  svg.rect(x - half, y - half, 2 * half, 2 * half,
           "fill=\"white\" fill-opacity=\"0.6\" stroke=\"" + std::string(stroke) + "\" stroke-width=\"1.2\" " + attrs);
}

void deviation_bar(Svg& svg, const Scale& sx, const Scale& sy, double year, double value, double width,
                   const std::string& data) {
  const double x = sx(year), y0 = sy(0), y1 = sy(value);
  const bool pos = value >= 0;
  // SVG's y grows downward and a rectangle's height cannot be negative, so the bar starts at the
  // higher of its two ends: at the value for a positive deviation, at zero for a negative one. A
  // value of exactly 0 is classed "pos" with no height.
  svg.rect(x - width / 2, std::min(y0, y1), width, std::fabs(y1 - y0),
           "class=\"bar " + std::string(pos ? "pos" : "neg") + "\" fill=\"" + (pos ? kBlue : kVermillion) +
               "\" fill-opacity=\"0.85\" " + data);
}

// One tick for each 2.6 text heights and at least 2: with text of 14.67 px, a plot area 200 px
// high gives 200 / 38.1, so 5.
int Frame::y_tick_count() const { return std::max(2, static_cast<int>((bottom_ - top_) / (2.6 * kTextPx))); }

void Frame::set_y(Axis left) {
  y_ = std::move(left);
  right_axis_ = false;
  place_y_axes();
}

void Frame::set_y(Axis left, Axis right) {
  y_ = std::move(left);
  y2_ = std::move(right);
  right_axis_ = true;
  place_y_axes();
}

// Works outward from the tick labels to find how much width each y axis needs. The axis labels are
// rotated, so they wrap against the plot area's height, which must be final by now. The gaps of 3
// and 4 px are the ones draw() uses to place the same texts.
void Frame::place_y_axes() {
  const double lh = kLine * kTextPx, height = bottom_ - top_;
  const size_t left_lines = wrap(y_.label, height).size();
  left_ = kPad + static_cast<double>(left_lines) * lh + 4 + widest(labels(y_)) + kTick + 3;
  if (right_axis_) {
    const size_t right_lines = wrap(y2_.label, height).size();
    right_ = width_ - (kPad + static_cast<double>(right_lines) * lh + 4 + widest(labels(y2_)) + kTick + 3);
  } else {
    // Room for half the last x label beyond the plot area.
    right_ = width_ - kPad - 2.2 * 0.62 * kTextPx;
  }
  // The 1.5 turns the share of the height into the share of the width: a least_share of 1/3 asks
  // for half the width. A layout of 520 x 400 px then needs a plot area of 260 x 133 px.
  const double least_width = std::max(kMinArea, 1.5 * size_.least_share * width_);
  const double least_height = std::max(kMinArea, size_.least_share * height_);
  // Subclassing textio::Error lets drawn_to_fit() and stacked_to_fit() catch just this case and
  // try again. The message multiplies by the scale to give sizes as shown, and max() keeps a
  // negative remainder out of it.
  if (right_ - left_ < least_width || bottom_ - top_ < least_height)
    throw FigureTooSmall(
        (size_.figure.empty() ? id_ : size_.figure) + ".svg", "the figure is too small for its text (" + num(size_.width, 0) + " x " + num(size_.height, 0) +
                          " px leaves a plot area of " + num(std::max(0.0, right_ - left_) * size_.scale, 0) + " x " +
                          num(std::max(0.0, bottom_ - top_) * size_.scale, 0) + " px with text at " +
                          num(kTextPx * 0.75 * size_.scale, 1) + " pt); make --width or --height larger");
}

void Frame::drop_x_labels() {
  x_labels_ = false;
  // Gives back the two text lines the constructor reserved, so call it once per frame. It must
  // come before set_y() because y_tick_count() and the wrapping of the y labels read the height.
  // Legend and notes would now start two lines lower than reserved, so such a frame should have
  // none.
  bottom_ += 2 * kLine * kTextPx;
}

// The panel takes its full share and the gap comes out of the main plot. With a plot area from 60
// to 460 and a share of 0.25, the panel spans 360 to 460 and the plot ends at 342.4. A later
// set_y() would move the right edge back over the panel.
void Frame::reserve_side(double share) {
  const double gap = 1.2 * kTextPx;  // room for the two panels' edge ticks' labels
  side_right_ = right_;
  side_left_ = right_ - share * (right_ - left_);
  right_ = side_left_ - gap;
}

void Frame::draw_side_axis(Svg& svg, const Ticks& ticks, const std::string& axis_label, int decimals) const {
  // The scale runs over the ticks' own lo and hi, so the panel's data must be placed with side_x()
  // over the same two values to match these ticks.
  const Scale sx = side_x(ticks.lo, ticks.hi);
  for (double v : ticks.values) {
    const double tx = sx(v);
    svg.line(tx, bottom_, tx, bottom_ + kTick, "stroke=\"#444\"");
    svg.text(tx, bottom_ + kTick + kTextPx, label(v, decimals), "text-anchor=\"middle\" class=\"tick side\"");
  }
  svg.text((side_left_ + side_right_) / 2, bottom_ + kTick + kTextPx + kLine * kTextPx, axis_label,
           "text-anchor=\"middle\" class=\"axis-label side\"");
}

void Frame::align_edges(Frame& other) {
  // Both frames are changed, so one call on either of them is enough.
  left_ = other.left_ = std::max(left_, other.left_);
  right_ = other.right_ = std::min(right_, other.right_);
}

// Starts with about one tick per 40 px and asks for fewer until neighbouring labels stay 12 px
// apart. For 1960 to 2020 over 440 px, a step of 5 leaves 37 px where "1960" needs 36 + 12, so it
// is refused; a step of 10 leaves 73 px and is taken. A count of 1 is accepted whatever the
// spacing.
Ticks Frame::x_ticks(double lo, double hi, bool whole_numbers) const {
  const double width = right_ - left_;
  for (int count = std::max(2, static_cast<int>(width / 40)); count >= 1; --count) {
    Ticks t = nice_ticks(lo, hi, count);
    // A step below 1 would put ticks between whole numbers, so the ticks are formed again for at
    // most one per unit: 1962 to 1965 asks for 3. The max() keeps the count at 1 where the range
    // is shorter than a unit.
    if (whole_numbers && t.step < 1) t = nice_ticks(lo, hi, std::max(1, static_cast<int>(hi - lo)));
    const Axis a{t, "", tick_decimals(t.step)};
    const double spacing = t.step / (t.hi - t.lo) * width;
    if (spacing >= widest(labels(a)) + 12 || count == 1) return t;
  }
  return nice_ticks(lo, hi, 1);
}

void Frame::set_x(Axis axis, double lo, double hi) {
  x_ = std::move(axis);
  xlo_ = lo;
  xhi_ = hi;
}

// Needs set_y() and set_x() to have run, since the scales come from them. SVG paints in document
// order, so the grid goes first and the data, added to the group this leaves open, lies over it.
void Frame::draw(Svg& svg) const {
  const double lh = kLine * kTextPx;
  // Title and subtitle.
  double y = kPad + kTitlePx;
  for (const std::string& l : title_) {
    svg.text(width_ / 2, y, l,
             "text-anchor=\"middle\" font-size=\"" + num(kTitlePx) + "\" font-weight=\"bold\" class=\"title\"");
    y += kLine * kTitlePx;
  }
  for (const std::string& l : subtitle_) {
    svg.text(width_ / 2, y - 0.1 * kTextPx, l, "text-anchor=\"middle\" fill=\"#333\" class=\"subtitle\"");
    y += lh;
  }

  // The y axes, their grid (at the left axis's ticks) and labels.
  const Scale sy = this->y(), sy2 = y2();
  auto y_axis = [&](const Axis& a, const Scale& s, bool right) {
    const double x = right ? right_ : left_;
    svg.line(x, top_, x, bottom_, "stroke=\"#444\"");
    double label_x = 0;
    for (double v : a.ticks.values) {
      const double ty = s(v);
      // Only the left axis draws grid lines; a second set from the right axis would fall between
      // them wherever the ticks differ.
      if (!right) svg.line(left_, ty, right_, ty, "stroke=\"#e6e6e6\" class=\"grid\"");
      svg.line(x, ty, right ? x + kTick : x - kTick, ty, "stroke=\"#444\"");
      // The text's y is its baseline, so 0.35 of the font size moves the digits down to centre on
      // the tick.
      svg.text(right ? x + kTick + 3 : x - kTick - 3, ty + 0.35 * kTextPx, label(v, a.decimals),
               right ? "text-anchor=\"start\" class=\"tick\"" : "text-anchor=\"end\" class=\"tick\"");
    }
    label_x = right ? x + kTick + 3 + widest(labels(a)) + 4 : x - kTick - 3 - widest(labels(a)) - 4;
    const std::vector<std::string> lines = wrap(a.label, bottom_ - top_);
    const double mid = (top_ + bottom_) / 2;
    for (size_t k = 0; k < lines.size(); ++k) {
      // Rotated lines stacked outward from the axis: the last line next to it.
      const double from_axis = (static_cast<double>(lines.size() - 1 - k) + 0.25) * lh;
      const double lx = right ? label_x + from_axis + 0.25 * kTextPx : label_x - from_axis - 0.25 * kTextPx;
      // The rotation is about the text's own anchor, which turns it in place; without a centre it
      // would swing about the SVG's origin.
      svg.text(lx, mid, lines[k],
               "text-anchor=\"middle\" class=\"axis-label\" transform=\"rotate(" + std::string(right ? "90 " : "-90 ") +
                   num(lx) + " " + num(mid) + ")\"");
    }
  };
  y_axis(y_, sy, false);
  if (right_axis_) y_axis(y2_, sy2, true);

  // The side panel's frame and the y grid across it.
  if (has_side()) {
    for (double v : y_.ticks.values) svg.line(side_left_, sy(v), side_right_, sy(v), "stroke=\"#e6e6e6\" class=\"grid\"");
    svg.line(side_left_, top_, side_left_, bottom_, "stroke=\"#444\"");
    svg.line(side_left_, bottom_, side_right_, bottom_, "stroke=\"#444\"");
  }

  // The x axis.
  const Scale sx = x();
  svg.line(left_, bottom_, right_, bottom_, "stroke=\"#444\"");
  for (double v : x_.ticks.values) {
    const double tx = sx(v);
    // The half pixel of tolerance keeps a tick that lies on the edge but falls just outside it by
    // rounding.
    if (tx < left_ - 0.5 || tx > right_ + 0.5) continue;
    svg.line(tx, bottom_, tx, bottom_ + kTick, "stroke=\"#444\"");
    if (x_labels_)
      svg.text(tx, bottom_ + kTick + kTextPx, label(v, x_.decimals), "text-anchor=\"middle\" class=\"tick\"");
  }
  // This is the baseline of the axis label, and legend and notes step down from it. It is computed
  // even where the x labels are dropped.
  double row_y = bottom_ + kTick + kTextPx + lh;
  if (x_labels_) svg.text((left_ + right_) / 2, row_y, x_.label, "text-anchor=\"middle\" class=\"axis-label\"");

  // The legend, rows centred under the axis label.
  if (!legend_rows_.empty()) {
    svg.open("g class=\"legend\"");
    row_y += 0.4 * lh;
    for (const std::vector<size_t>& row : legend_rows_) {
      row_y += lh;
      // Starts at -16 as in the constructor, so a row of n entries has n - 1 gaps; the row is then
      // centred on the figure's full width, not on the plot area.
      double total = -16;
      for (size_t k : row) total += 16 + entry_width(legend_[k]);
      double ex = (width_ - total) / 2;
      for (size_t k : row) {
        legend_[k].symbol(svg, ex + kSymbol / 2, row_y - 0.35 * kTextPx);
        svg.text(ex + kSymbol + 6, row_y, legend_[k].text, "class=\"legend-text\"");
        ex += entry_width(legend_[k]) + 16;
      }
    }
    svg.close("g");
  }
  for (const std::string& n : notes_) {
    row_y += lh;
    svg.text(kPad, row_y, n, "fill=\"#444\" class=\"note\"");
  }

  // The axis ranges and the pixel edges together let a reader of the SVG turn a position back into
  // a value. The y ranges are the ticks' lo and hi, the x range the one given to set_x(), just as
  // the scales use them.
  std::vector<std::pair<const char*, double>> data{
      {"data-x-min", xlo_}, {"data-x-max", xhi_}, {"data-y-min", y_.ticks.lo}, {"data-y-max", y_.ticks.hi}};
  if (right_axis_) {
    data.push_back({"data-y2-min", y2_.ticks.lo});
    data.push_back({"data-y2-max", y2_.ticks.hi});
  }
  for (auto edge :
       {std::pair{"data-left", left_}, {"data-right", right_}, {"data-top", top_}, {"data-bottom", bottom_}})
    data.push_back(edge);
  std::string group = "g class=\"plot\"";
  for (const auto& [name, v] : data) group.append(" ").append(attr(name, num(v, 6)));
  // The clip path does nothing by itself: data is cut at the plot area only where an element
  // refers to this id. Two figures in one page with the same id would share the first one's area.
  svg.raw("<clipPath id=\"" + id_ + "-area\"><rect x=\"" + num(left_) + "\" y=\"" + num(top_) + "\" width=\"" +
          num(right_ - left_) + "\" height=\"" + num(bottom_ - top_) + "\"/></clipPath>");
  svg.open(group);
}

// Call it once, after draw() and all the data, because it closes the group that draw() opened.
std::string Frame::finish(Svg& svg) const {
  svg.close("g");
  return svg.finish();
}

// The y axis is set first because its labels decide the width that x_ticks() divides. Both axes
// span their ticks' range, which is what the data must be scaled by. The SVG comes back with the
// plot group open, so the caller adds its data and ends with f.finish().
Svg altitude_frame(Frame& f, double zlo, double zhi, double tlo, double thi) {
  const Ticks ty = nice_ticks(tlo, thi, f.y_tick_count());
  f.set_y({ty, std::string("Point term (") + kPerYear + ")", tick_decimals(ty.step)});
  const Ticks tx = f.x_ticks(zlo, zhi, false);
  f.set_x({tx, "Altitude (m)", tick_decimals(tx.step)}, tx.lo, tx.hi);
  Svg svg = f.svg();
  f.draw(svg);
  const Scale sy = f.y();
  // Where 0 is the lower or upper end of the axis no zero line is added, as the plot's edge is
  // already there.
  if (ty.lo < 0 && ty.hi > 0) svg.line(f.left(), sy(0), f.right(), sy(0), "stroke=\"#888\" class=\"zero\"");
  return svg;
}

// Scale and least_share are copied, so the share asked of the plot area is measured against the
// panel's height and not the whole figure's. The caption pointer is copied too, which makes the
// upper panel the one that writes the figure's caption.
FigureSize upper_panel(const FigureSize& size, double share) {
  FigureSize s = size;
  s.height = size.height * share;
  return s;
}

FigureSize lower_panel(const FigureSize& size, double share, std::string* caption) {
  FigureSize s = size;
  // Taken as the remainder, so that the two panels add up to the whole height.
  s.height = size.height - size.height * share;
  // The lower frame writes its text to the caller's string and not over the caption of the upper
  // one; with no caption wanted it gets null and writes nothing.
  s.caption = size.caption ? caption : nullptr;
  return s;
}

namespace {

// A panel's SVG as an element of the whole figure, at height y of it.
std::string nested(const std::string& panel, double y, double width, double height) {
  // An XML declaration may stand only at the very start of a document, so it has to go before the
  // panel is put inside another. Without a line break npos + 1 is 0 and the text is kept whole.
  std::string p = panel.substr(panel.find('\n') + 1);  // without the XML declaration
  const size_t tag_end = p.find('>');
  const size_t w = p.find(" width=\""), h = p.find(" height=\"");
  // Only attributes of the first tag count. A missing one gives npos, which fails the test and
  // leaves the panel as it is.
  if (w < tag_end && h < tag_end) {
    // Everything from the width attribute to the closing quote of the height is replaced, so this
    // relies on the width coming first and nothing needed standing between them.
    const size_t end = p.find('"', p.find('"', h) + 1) + 1;  // the height attribute's end
    std::string head = p.substr(0, w);
    head += " x=\"0\" y=\"" + num(y) + "\" width=\"" + num(width) + "\" height=\"" + num(height) + "\"";
    p = head + p.substr(end);
  }
  return p;
}

}  // namespace

std::string stacked_svg(const FigureSize& size, double share, const std::string& name, const std::string& upper,
                        const std::string& lower) {
  // Panels are placed in layout units, so the scaling down to the shown size happens once, in the
  // outer SVG. For 364 x 280 px at scale 0.7 and a share of 0.5, the layout is 520 x 400 and the
  // lower panel starts at 200.
  const double width = size.width / size.scale, height = size.height / size.scale;
  const double top_height = upper_panel(size, share).height / size.scale;
  Svg whole(width, height, size.width, size.height, name);
  whole.raw(nested(upper, 0, width, top_height));
  whole.raw(nested(lower, top_height, width, height - top_height));
  return whole.finish();
}

// Inside a draw given to drawn_to_fit(), all the shares are tried at one scale before the
// exception gets out and the text is made smaller. The throw at the last share also keeps k within
// the array.
std::string stacked_to_fit(const std::function<std::string(double)>& draw) {
  for (size_t k = 0;; ++k) {
    try {
      return draw(kUpperShares[k]);
    } catch (const FigureTooSmall&) {
      if (k + 1 == std::size(kUpperShares)) throw;
    }
  }
}

Ticks filling_ticks(double lo, double hi, int count) {
  Ticks t = nice_ticks(lo, hi, count);
  // Values from 0 to 0.9 on ticks from 0 to 2 would fill 0.45 of the axis and so get one more
  // tick. This is tried once, and the second result is taken as it comes. The first test avoids
  // dividing by an empty range.
  if (t.hi > t.lo && (hi - lo) / (t.hi - t.lo) < 0.5) t = nice_ticks(lo, hi, count + 1);
  return t;
}

void error_bar(Svg& svg, double x, double y1, double y2, double cap, const std::string& cls, const std::string& attrs) {
  const double h = cap / 2;
  // Stem and caps are one path, so an error bar is one element when elements are counted by class.
  // y1 and y2 may come in either order.
  svg.raw("<path d=\"M" + num(x) + " " + num(y1) + "V" + num(y2) + "M" + num(x - h) + " " + num(y1) + "h" + num(cap) +
          "M" + num(x - h) + " " + num(y2) + "h" + num(cap) + "\" fill=\"none\" stroke=\"#333\" stroke-width=\"1\" " +
          "class=\"" + cls + "\"" + (attrs.empty() ? "" : " " + attrs) + "/>");
}

std::pair<Ticks, Ticks> zero_aligned_ticks(double lo1, double hi1, double lo2, double hi2, int count) {
  // Each range from 0 at least; an empty one counts as [0, 1].
  lo1 = std::min(lo1, 0.0), hi1 = std::max(hi1, 0.0), lo2 = std::min(lo2, 0.0), hi2 = std::max(hi2, 0.0);
  // Once 0 is included, a range is empty only where both ends are 0. Making it [0, 1] keeps the
  // divisions by the range below valid.
  if (!(hi1 > lo1)) hi1 = 1;
  if (!(hi2 > lo2)) hi2 = 1;
  // The smallest step of 1, 2 or 5 times a power of ten that is at least raw.
  auto step_up = [](double raw) {
    // For raw = 0.3 the power of ten is 0.1, and 0.1 and 0.2 are too small, so the step is 0.5;
    // for 0.7 none of the three reaches it and the step is 1. The tolerance of 1e-12 keeps a raw
    // value a rounding error above 0.2 from jumping to 0.5. raw must be above 0 for the logarithm.
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
      if (m * mag >= raw * (1 - 1e-12)) return m * mag;
    return 10 * mag;
  };
  // n steps below zero and p above on both axes, each with its own step:
  // the n and p that waste the least of the two axes' heights.
  double best = INFINITY;
  int best_n = 0, best_p = 1;
  double s1 = 1, s2 = 1;
  // Tries every split of count - 2 to count + 2 steps. For [-1, 3] and [0, 10] with count 4 the
  // best is one step below zero and five above, of 1 and 2: the axes run from -1 to 5 and from -2
  // to 10, with zero a sixth of the way up both.
  for (int total = std::max(2, count - 2); total <= count + 2; ++total)
    for (int n = 0; n <= total; ++n) {
      const int p = total - n;
      // A side that either range reaches into needs at least one step. These two tests also ensure
      // that step_up() gets a value above 0.
      if ((lo1 < 0 || lo2 < 0) && n == 0) continue;
      if ((hi1 > 0 || hi2 > 0) && p == 0) continue;
      auto step = [&](double lo, double hi) { return step_up(std::max(n ? -lo / n : 0.0, p ? hi / p : 0.0)); };
      const double a = step(lo1, hi1), b = step(lo2, hi2);
      // Each axis adds its length over its data's range, 1 being a perfect fit, and each step away
      // from count costs 0.05. In the example above that is 6/4 + 12/10 + 0.1 = 2.8, against 3.0
      // for one step below and three above.
      const double waste = total * a / (hi1 - lo1) + total * b / (hi2 - lo2) + 0.05 * std::abs(total - count);
      // The margin makes near ties keep the earlier candidate, which has no more steps, whatever
      // the rounding.
      if (waste < best - 1e-9) {
        best = waste;
        best_n = n;
        best_p = p;
        s1 = a;
        s2 = b;
      }
    }
  auto with = [&](double step) {
    Ticks t;
    t.step = step;
    t.lo = -best_n * step;
    t.hi = best_p * step;
    // Each value is k times the step and not a running sum, so the tick at k = 0 is exactly zero
    // on both axes.
    for (int k = -best_n; k <= best_p; ++k) t.values.push_back(k * step);
    return t;
  };
  return {with(s1), with(s2)};
}

}  // namespace plot
