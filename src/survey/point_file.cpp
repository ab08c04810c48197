// Point-record files: direct and sequential access, the console dialogue.
#include "survey/point_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "textio/atomic_file.h"
#include "textio/cores.h"
#include "textio/error.h"
#include "textio/line_source.h"
#include "textio/list_reader.h"
#include "textio/parallel_for.h"
#include "textio/record_writer.h"

namespace survey {

namespace {

constexpr size_t kRecordLength = 54;
constexpr size_t kDirectLength = 56;  // the record and two blanks
constexpr float kDirect = 1.0f;
constexpr float kSequential = 2.0f;
const char* const kConsole = "standard input";
// A lookup reads a line to this many characters, less one; a record is 54.
constexpr size_t kLongestLine = 4096;
// The lookup reads the file in blocks of this size and scans a block's lines
// on up to kMostScanThreads threads, none given less than kLeastRun bytes
// (the results are the same whatever the number).
constexpr size_t kScanBlock = size_t{8} << 20;
constexpr size_t kMostScanThreads = 8;
constexpr size_t kLeastRun = size_t{64} << 10;

const textio::Layout& record_layout() {
  static const textio::Layout layout("(i5,2x,f12.3,2x,f12.3,2x,f10.3,1x,i4,i4)");
  return layout;
}

// The field's characters without blanks.
std::string packed(std::string_view field) {
  std::string s;
  for (char c : field)
    if (c != ' ') s += c;
  return s;
}

bool parse_int_field(std::string_view field, int32_t& out) {
  std::string s = packed(field);
  if (s.empty()) {
    out = 0;
    return true;
  }
  size_t i = s[0] == '+' || s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  for (size_t k = i; k < s.size(); ++k)
    if (s[k] < '0' || s[k] > '9') return false;
  const char* first = s.data() + (s[0] == '+' ? 1 : 0);
  auto r = std::from_chars(first, s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// A real field with 3 implied decimals when it has no decimal point.
bool parse_real_field(std::string_view field, double& out) {
  std::string s = packed(field);
  if (s.empty()) {
    out = 0;
    return true;
  }
  size_t i = 0;
  std::string text;
  if (s[i] == '+' || s[i] == '-') {
    if (s[i] == '-') text += '-';
    ++i;
  }
  std::string digits;
  size_t point = std::string::npos;
  for (; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') {
      digits += s[i];
    } else if (s[i] == '.' && point == std::string::npos) {
      point = digits.size();
    } else {
      break;
    }
  }
  if (digits.empty()) return false;
  if (point == std::string::npos) {  // the last 3 digits are decimals
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    point = digits.size() - 3;
  }
  text += digits.substr(0, point);
  if (text.empty() || text == "-") text += '0';
  text += '.';
  text += digits.substr(point);
  if (i < s.size()) {
    if (s[i] != 'e' && s[i] != 'E' && s[i] != 'd' && s[i] != 'D') return false;
    ++i;
    std::string exponent;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exponent += s[i++] == '-' ? "-" : "";
    size_t start = i;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) exponent += s[i];
    if (i == start || i != s.size()) return false;
    text += 'e';
    text += exponent;
  }
  auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// --- the lookup's scan ---
// A sequential lookup reads every record before the one asked for and stops
// at the first that cannot be read, so each must be checked as parse_record
// checks it. These checks take the same decisions without forming the
// values: an integer field of a record is at most 5 characters (always
// within range), a real field without an exponent at most 12 digits
// (always a finite double); a field with an exponent is handed to the full
// parser, whose range check decides.

// An integer field as parse_int_field reads it (blanks anywhere passed
// over, a sign first), its value into *value: at most 5 characters, so
// always within range.
bool int_field(std::string_view field, int32_t* value) {
  size_t k = 0;
  while (k < field.size() && field[k] == ' ') ++k;
  if (k == field.size()) {
    if (value) *value = 0;
    return true;
  }
  const bool negative = field[k] == '-';
  if (field[k] == '+' || field[k] == '-') ++k;
  int32_t v = 0;
  bool digits = false;
  for (; k < field.size(); ++k) {
    const char c = field[k];
    if (c == ' ') continue;
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    digits = true;
  }
  if (!digits) return false;
  if (value) *value = negative ? -v : v;
  return true;
}

enum class Check { readable, unreadable, ask_the_parser };

Check check_real_field(std::string_view field) {
  const char* p = field.data();
  const char* const end = p + field.size();
  while (p < end && *p == ' ') ++p;
  if (p == end) return Check::readable;  // blank: 0
  if (*p == '+' || *p == '-') ++p;
  bool digits = false, point = false;
  for (; p < end; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else if (c != ' ') {
      break;
    }
  }
  if (!digits) return Check::unreadable;
  if (p == end) return Check::readable;
  return *p == 'e' || *p == 'E' || *p == 'd' || *p == 'D' ? Check::ask_the_parser : Check::unreadable;
}

// The characters of a record by kind, a bit a column: the common record
// (fields of digits, at most a sign first and one decimal point) is told
// readable from these at once; any other goes through the checks above.
struct Kinds {
  uint64_t blank = 0, digit = 0, point = 0, sign = 0, other = 0;
};

Kinds kinds_of(const char* record) {
  Kinds k;
#if defined(__SSE2__)
  static_assert(kRecordLength > 48 && kRecordLength <= 64);
  for (const size_t at : {size_t{0}, size_t{16}, size_t{32}, kRecordLength - 16}) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(record + at));
    const __m128i d = _mm_sub_epi8(c, _mm_set1_epi8('0'));
    auto bits = [&](__m128i m) { return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m))) << at; };
    k.blank |= bits(_mm_cmpeq_epi8(c, _mm_set1_epi8(' ')));
    k.digit |= bits(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d));
    k.point |= bits(_mm_cmpeq_epi8(c, _mm_set1_epi8('.')));
    k.sign |= bits(_mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('-')), _mm_cmpeq_epi8(c, _mm_set1_epi8('+'))));
  }
#else
  for (size_t i = 0; i < kRecordLength; ++i) {
    const char c = record[i];
    const uint64_t bit = uint64_t{1} << i;
    if (c == ' ') k.blank |= bit;
    if (c >= '0' && c <= '9') k.digit |= bit;
    if (c == '.') k.point |= bit;
    if (c == '-' || c == '+') k.sign |= bit;
  }
#endif
  k.other = ~(k.blank | k.digit | k.point | k.sign) & ((uint64_t{1} << kRecordLength) - 1);
  return k;
}

// Whether the field of columns [at, at + width) is a number of the common
// form: digits, blanks before and among them, a sign first, and (a real
// field) at most one decimal point. False says nothing: the checks decide.
bool plain_field(const Kinds& k, size_t at, size_t width, bool real) {
  const uint64_t field = ((uint64_t{1} << width) - 1) << at;
  const uint64_t filled = field & ~k.blank, sign = k.sign & field, point = k.point & field;
  return !(k.other & field) && (k.digit & field) && (!sign || sign == (filled & (0 - filled))) &&
         (real ? (point & (point - 1)) == 0 : point == 0);
}

// Whether parse_record reads the line (cut at the record's length, padded
// with blanks), and the point number it gives.
bool scan_record(std::string_view text, int32_t& num) {
  char buf[kRecordLength];
  std::string_view v = text.substr(0, kRecordLength);
  if (v.size() < kRecordLength) {  // padded with blanks
    std::memcpy(buf, v.data(), v.size());
    std::memset(buf + v.size(), ' ', kRecordLength - v.size());
    v = std::string_view(buf, kRecordLength);
  }
  const Kinds k = kinds_of(v.data());
  if (plain_field(k, 0, 5, false) && plain_field(k, 46, 4, false) && plain_field(k, 50, 4, false) &&
      plain_field(k, 7, 12, true) && plain_field(k, 21, 12, true) && plain_field(k, 35, 10, true))
    return int_field(v.substr(0, 5), &num);
  if (!int_field(v.substr(0, 5), &num) || !int_field(v.substr(46, 4), nullptr) || !int_field(v.substr(50, 4), nullptr))
    return false;
  bool ask = false;
  for (const std::string_view f : {v.substr(7, 12), v.substr(21, 12), v.substr(35, 10)}) {
    const Check c = check_real_field(f);
    if (c == Check::unreadable) return false;
    ask = ask || c == Check::ask_the_parser;
  }
  PointRecord r;
  return !ask || parse_record(v, r);
}

// A line as the lookup sees it (cut at its first NUL byte and at
// kLongestLine - 1 characters, a CR before its LF left out) and what it is.
struct ScanLine {
  enum class Kind { readable, wanted, unreadable };
  std::string_view text;
  Kind kind = Kind::readable;
};

ScanLine scan_line(std::string_view line, int32_t nrec) {
  line = line.substr(0, std::min(line.find('\0'), kLongestLine - 1));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  int32_t num = 0;
  if (!scan_record(line, num)) return {line, ScanLine::Kind::unreadable};
  return {line, num == nrec ? ScanLine::Kind::wanted : ScanLine::Kind::readable};
}

// A run of whole lines scanned: where the lookup ends in it, if it does, and
// the last readable line before that (or the run's last, where it does not).
struct Run {
  bool stop = false, unreadable = false;
  std::string_view stop_line;
  std::optional<std::string_view> before_stop, last_readable;
};

Run scan_run(const char* p, const char* end, int32_t nrec) {
  Run r;
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const ScanLine line = scan_line(std::string_view(p, static_cast<size_t>(nl - p)), nrec);
    if (line.kind != ScanLine::Kind::readable) {
      r.stop = true;
      r.unreadable = line.kind == ScanLine::Kind::unreadable;
      r.stop_line = line.text;
      r.before_stop = r.last_readable;
      return r;
    }
    r.last_readable = line.text;
    p = nl + 1;
  }
  return r;
}

// The lines of [p, end) (each ending with its LF) in `threads` runs cut at
// line ends, scanned at once; in order.
std::vector<Run> scan_runs(const char* p, const char* end, int32_t nrec, size_t threads) {
  const size_t size = static_cast<size_t>(end - p);
  std::vector<const char*> cuts{p};
  for (size_t k = 1; k < threads && size >= threads * kLeastRun; ++k) {
    const char* at = std::max(p + size * k / threads, cuts.back());
    const char* nl = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
    if (nl && nl + 1 < end) cuts.push_back(nl + 1);
  }
  cuts.push_back(end);
  std::vector<Run> runs(cuts.size() - 1);
  textio::parallel_for(runs.size(), runs.size(), [&](size_t k) { runs[k] = scan_run(cuts[k], cuts[k + 1], nrec); });
  return runs;
}

// A file's bytes a block at a time: a regular file mapped a block at a
// time (no copy; the threads that scan a block read its pages), unmapped
// once the next is asked for, so that memory holds one block; any other
// read into a buffer. A file cut shorter while it is read ends where it
// ends now when the next block is mapped (its size is asked again each
// time): pages beyond its end are never mapped.
class Blocks {
 public:
  Blocks(int fd, const std::string& path) : fd_(fd), path_(path) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<size_t>(st.st_size);
    else buffer_.resize(kScanBlock);
  }
  ~Blocks() { unmap(); }
  Blocks(const Blocks&) = delete;
  Blocks& operator=(const Blocks&) = delete;

  // The next block; empty at the end of the file.
  std::string_view next() {
    unmap();
    if (buffer_.empty()) {  // mapped
      struct stat st {};
      if (::fstat(fd_, &st) == 0 && static_cast<size_t>(st.st_size) < size_) size_ = static_cast<size_t>(st.st_size);
      if (at_ >= size_) return {};
      const size_t length = std::min(kScanBlock, size_ - at_);
      void* m = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd_, static_cast<off_t>(at_));
      if (m == MAP_FAILED) throw textio::Error(path_, "cannot read it (" + textio::errno_text(errno) + ")");
      ::madvise(m, length, MADV_SEQUENTIAL);
      mapped_ = {static_cast<const char*>(m), length};
      at_ += length;
      return mapped_;
    }
    for (;;) {
      const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw textio::Error(path_, "cannot read it (" + textio::errno_text(errno) + ")");
      return {buffer_.data(), static_cast<size_t>(got)};
    }
  }

 private:
  void unmap() {
    if (!mapped_.empty()) ::munmap(const_cast<char*>(mapped_.data()), mapped_.size());
    mapped_ = {};
  }

  int fd_;
  const std::string& path_;
  size_t size_ = 0, at_ = 0;  // a regular file's size, and the offset of its next block
  std::string_view mapped_;
  std::vector<char> buffer_;  // for a file that is not regular
};

}  // namespace

std::string format_record(const PointRecord& r) {
  std::string out;
  const textio::Value values[] = {r.num, r.x, r.y, r.z, r.k1, r.k2};
  textio::write_record(out, record_layout(), values);
  out.pop_back();  // the LF
  return out;
}

bool parse_record(std::string_view text, PointRecord& r) {
  std::string line(text.substr(0, kRecordLength));
  line.resize(kRecordLength, ' ');
  std::string_view v(line);
  return parse_int_field(v.substr(0, 5), r.num) && parse_real_field(v.substr(7, 12), r.x) &&
         parse_real_field(v.substr(21, 12), r.y) && parse_real_field(v.substr(35, 10), r.z) &&
         parse_int_field(v.substr(46, 4), r.k1) && parse_int_field(v.substr(50, 4), r.k2);
}

struct PointFile::Impl {
  Impl(std::istream& in, std::ostream& to) : console(kConsole, in), reader(console), out(to) {}

  textio::StreamSource console;
  textio::ListReader reader;
  std::ostream& out;

  std::string path;  // the open point file; empty when none
  int fd = -1;       // direct mode

  void text_line(std::string_view text) {
    std::string s;
    textio::write_text_line(s, text);
    out << s << std::flush;
  }
  void empty_line() { out << '\n' << std::flush; }

  // Writes the prompt and an empty line, then reads one answer into item.
  // The end of the console input or an answer that cannot be read stops.
  void ask(std::string_view prompt, const textio::Item& item, const std::string& what) {
    text_line(prompt);
    empty_line();
    textio::ReadResult r = reader.read(std::span<const textio::Item>(&item, 1));
    if (r.status == textio::ReadStatus::end)
      throw textio::Error(kConsole, "the input ends where " + what + " was asked for");
    if (r.status == textio::ReadStatus::error) throw textio::read_error(reader, r, what);
  }

  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    path.clear();
  }

  // Opens an existing file in the given mode; false when it cannot be opened.
  bool open(const std::string& name, float mode) {
    close();
    if (mode == kDirect) {
      fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return false;
      struct stat st;
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close();
        return false;
      }
    } else {
      std::ifstream probe(name);
      struct stat st;
      if (!probe || ::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    }
    path = name;
    return true;
  }

  void open_by_name(const std::string& field, int& ierr, float& mode) {
    std::string name = field.substr(0, field.find_last_not_of(' ') + 1);
    if (name == "0") {
      ierr = 2;
      return;
    }
    mode = !name.empty() && name[0] == 'd' ? kDirect : kSequential;
    if (!open(name, mode)) {
      text_line("ce fichier n existe pas");
      ierr = 1;
    }
  }

  // --- direct mode ---
  bool read_direct(int32_t nrec, PointRecord& rec) {
    if (nrec < 1 || fd < 0) return false;
    char buf[kRecordLength];
    const off_t at = static_cast<off_t>(nrec - 1) * static_cast<off_t>(kDirectLength);
    ssize_t n = ::pread(fd, buf, kRecordLength, at);
    if (n != static_cast<ssize_t>(kRecordLength)) return false;
    for (char c : buf)
      if (c == '\0' || c == '\n' || c == '\r') return false;  // a gap or a short line
    return parse_record(std::string_view(buf, kRecordLength), rec);
  }

  void write_direct(int32_t nrec, const PointRecord& rec) {
    if (nrec < 1) throw textio::Error(path, "record number " + std::to_string(nrec) + ": a record number is 1 or more");
    std::string record = format_record(rec) + "  ";
    const off_t at = static_cast<off_t>(nrec - 1) * static_cast<off_t>(kDirectLength);
    const char* p = record.data();
    size_t left = record.size();
    while (left > 0) {
      ssize_t n = ::pwrite(fd, p, left, at + static_cast<off_t>(record.size() - left));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        throw textio::Error(path, "record " + std::to_string(nrec) + ": cannot write it (" +
                                      textio::errno_text(n < 0 ? errno : EIO) + ")");
      p += n;
      left -= static_cast<size_t>(n);
    }
  }

  // --- sequential mode ---
  // The lookup of point nrec: the first line whose record reads with that
  // number, read in blocks of the file (a line as the lookup sees it: cut
  // at its first NUL byte and at kLongestLine characters, a CR before its LF
  // left out). ierr 3 where a record before it cannot be read, 2 where there
  // is none. The record is left as reading each line into it in turn leaves
  // it: the last readable line read, then the one it stopped at.
  struct Found {
    std::optional<std::string> before, last;  // each its record's first characters
  };
  Found find_sequential(int32_t nrec, int& ierr) {
    Found found;
    std::array<char, kRecordLength> previous{};  // the last readable line's record
    size_t previous_size = 0;
    bool any = false;
    auto keep = [&](std::string_view line) {
      previous_size = std::min(line.size(), kRecordLength);
      std::memcpy(previous.data(), line.data(), previous_size);
      any = true;
    };
    // The end of the lookup at line: it is the record asked for, or ierr 3.
    auto stop_at = [&](std::string_view line, const std::string_view* before, bool unreadable) {
      if (before) {
        found.before = std::string(before->substr(0, kRecordLength));
      } else if (any) {
        found.before = std::string(previous.data(), previous_size);
      }
      found.last = std::string(line.substr(0, kRecordLength));
      if (unreadable) ierr = 3;
      return found;
    };
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw textio::Error(path, "cannot read it (" + textio::errno_text(errno) + ")");
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{in};
    Blocks blocks(in, path);
    std::string carry;  // the start of a line that runs on into the next block
    const size_t threads = std::clamp<size_t>(textio::usable_cores(), 1, kMostScanThreads);
    for (;;) {
      const std::string_view block = blocks.next();
      const auto got = static_cast<ssize_t>(block.size());
      if (got == 0) break;
      const char* p = block.data();
      const char* const end = p + got;
      const char* last_nl = static_cast<const char*>(memrchr(p, '\n', static_cast<size_t>(got)));
      if (!last_nl) {  // no line ends here: all of it continues the carried line
        if (carry.size() < kLongestLine) carry.append(p, std::min(static_cast<size_t>(got), kLongestLine));
        continue;
      }
      if (!carry.empty()) {  // the carried line ends at this block's first line end
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        carry.append(std::string_view(p, static_cast<size_t>(nl - p)).substr(0, kLongestLine));
        const ScanLine line = scan_line(carry, nrec);
        if (line.kind != ScanLine::Kind::readable) return stop_at(line.text, nullptr, line.kind == ScanLine::Kind::unreadable);
        keep(line.text);
        carry.clear();
        p = nl + 1;
      }
      // The block's whole lines, in as many runs as threads, each scanned to
      // its first end of the lookup; the first run that has one decides.
      const std::vector<Run> runs = scan_runs(p, last_nl + 1, nrec, threads);
      for (const Run& r : runs) {
        if (r.stop) return stop_at(r.stop_line, r.before_stop ? &*r.before_stop : nullptr, r.unreadable);
        if (r.last_readable) keep(*r.last_readable);
      }
      p = last_nl + 1;
      if (p < end) carry.append(p, std::min(static_cast<size_t>(end - p), kLongestLine));
    }
    if (!carry.empty()) {  // the last line, without a line end
      const ScanLine line = scan_line(carry, nrec);
      if (line.kind != ScanLine::Kind::readable) return stop_at(line.text, nullptr, line.kind == ScanLine::Kind::unreadable);
      keep(line.text);
    }
    ierr = 2;
    if (any) found.last = std::string(previous.data(), previous_size);
    return found;
  }

  // The file's lines one at a time, whole, without a CR before the LF: a
  // copy of the file in the memory of one line.
  class Lines {
   public:
    explicit Lines(const std::string& path) : path_(path), in_(path, std::ios::binary) {
      if (!in_) throw textio::Error(path, "cannot read it (" + textio::errno_text(errno) + ")");
    }
    bool next(std::string& line) {
      if (!std::getline(in_, line)) {
        if (in_.bad()) throw textio::Error(path_, "cannot read it");
        return false;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }

   private:
    const std::string& path_;
    std::ifstream in_;
  };
};

PointFile::PointFile(std::istream& in, std::ostream& out) : impl_(std::make_unique<Impl>(in, out)) {}
PointFile::~PointFile() { impl_->close(); }

void PointFile::ouvert(std::string& name, int& ierr, float& mode) {
  ierr = 0;
  name.assign(14, ' ');
  impl_->ask("nom du fichier", textio::Item::text(name), "a file name");
  impl_->open_by_name(name, ierr, mode);
}

void PointFile::ouver1(const std::string& name, int& ierr, float& mode) {
  ierr = 0;
  std::string field = name.substr(0, 14);
  field.resize(14, ' ');
  impl_->open_by_name(field, ierr, mode);
}

void PointFile::saisie(int32_t& n) { impl_->ask("numero ", textio::Item::integer(n), "a point number"); }

void PointFile::lectur(int32_t nrec, PointRecord& rec, int& ierr, float mode) {
  ierr = 0;
  if (mode == kDirect) {
    if (!impl_->read_direct(nrec, rec)) {
      ierr = 2;
      return;
    }
    if (rec.num != nrec) ierr = 1;
  } else if (mode == kSequential) {
    const Impl::Found found = impl_->find_sequential(nrec, ierr);
    if (found.before) parse_record(*found.before, rec);
    if (found.last) parse_record(*found.last, rec);
    if (ierr != 0) return;
  }
  impl_->empty_line();
}

void PointFile::ecrit(int32_t nrec, double x, double y, double z, int32_t k1, int32_t k2, float mode) {
  const PointRecord rec{nrec, x, y, z, k1, k2};
  if (mode == kDirect) {
    impl_->write_direct(nrec, rec);
  } else if (mode == kSequential) {
    // Copied line by line into the new file, the record after its point's.
    Impl::Lines lines(impl_->path);
    textio::AtomicFile out(impl_->path, impl_->path);
    bool written = false;
    long k = 0;
    for (std::string line; lines.next(line);) {
      ++k;
      out.write(line + '\n');
      if (written) continue;
      PointRecord old;
      if (!parse_record(line, old)) throw textio::Error(impl_->path, k, "cannot read this point record");
      if (old.num == nrec) {
        out.write(format_record(rec) + '\n');
        written = true;
      }
    }
    if (!written)
      throw textio::Error(impl_->path, "no record of point " + std::to_string(nrec) +
                                           " to write after; the new record cannot be written");
    out.commit();
  }
}

}  // namespace survey
