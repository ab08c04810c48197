// Line splitting for the three kinds of source.
#include "textio/line_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "textio/error.h"

namespace textio {

namespace {
constexpr size_t kBlock = 1 << 16;
}

FileSource::FileSource(std::string name, int fd) : name_(std::move(name)), fd_(fd), buf_(kBlock) {}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

// Moving the unread bytes invalidates every view handed out before. scanned_ stays right, because
// it counts from begin_. take calls this only with less than kPiece bytes unread, so the doubling
// stops at 2 MiB.
bool FileSource::fill() {
  if (begin_ > 0) {  // keep the unfinished line at the front of the buffer
    std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (buf_.size() - end_ < kBlock) buf_.resize(buf_.size() * 2);
  for (;;) {
    ssize_t n = ::read(fd_, buf_.data() + end_, buf_.size() - end_);
    if (n > 0) {
      end_ += static_cast<size_t>(n);
      return true;
    }
    if (n == 0) return false;
    // A signal interrupted the read before any byte came; this is no failure, so it is tried
    // again.
    if (errno == EINTR) continue;
    throw Error(name_, "cannot read it (" + errno_text(errno) + ")");
  }
}

namespace {

constexpr size_t kPiece = 1 << 20;

// These must agree with the characters that end a value in the list reader. A piece may be cut
// after any of them, so one that did not end a value there would let a value be split.
bool separates(char c) { return c == ' ' || c == '\t' || c == '\r' || c == ',' || c == '/'; }

}  // namespace

bool FileSource::take(std::string_view& out) {
  for (;;) {
    const char* start = buf_.data() + begin_;
    const size_t avail = end_ - begin_;
    const size_t window = std::min(avail, kPiece);
    // Only bytes not searched before are looked at, so a line that arrives over many blocks is not
    // scanned again from its start.
    const void* nl = window > scanned_ ? std::memchr(start + scanned_, '\n', window - scanned_) : nullptr;
    if (nl) {
      const size_t len = static_cast<size_t>(static_cast<const char*>(nl) - start);
      out = std::string_view(start, len);
      begin_ += len + 1;
      scanned_ = 0;
      in_line_ = false;
      return true;
    }
    scanned_ = window;
    if (window == kPiece) {
      // A piece of a long line, cut after its last separator; what follows
      // that is the start of a value, and must be short enough to be one.
      size_t cut = kPiece;
      while (cut > 0 && !separates(start[cut - 1])) --cut;
      // Past this test the cut lies at most kMaxValue bytes before the end of the window, so the
      // piece is never empty and the loop of pieces always advances. The bytes after the cut stay
      // unread and open the next piece.
      if (kPiece - cut > kMaxValue)
        throw Error(name_, line_,
                    "a value of more than " + std::to_string(kMaxValue) +
                        " characters without a blank, comma or slash; no field holds one (is this a text file?)");
      out = std::string_view(start, cut);
      begin_ += cut;
      scanned_ = 0;
      in_line_ = true;
      return true;
    }
    if (!eof_ && !fill()) eof_ = true;
    if (eof_) {
      in_line_ = false;
      // A last line without an LF is still given, while a file that ends in an LF yields no extra
      // empty line.
      if (begin_ == end_) return false;
      out = std::string_view(buf_.data() + begin_, end_ - begin_);
      begin_ = end_;
      scanned_ = 0;
      return true;
    }
  }
}

bool FileSource::next(std::string_view& line) {
  std::string_view rest;
  while (in_line_) take(rest);  // the rest of the line before, passed over
  if (begin_ == end_ && eof_) return false;
  // Counted before take, so that an Error thrown there names the line being read; taken back when
  // there was no line.
  ++line_;
  if (!take(line)) {
    --line_;
    return false;
  }
  if (line_ == 1) {
    if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    // A carriage return in last place belongs to a CR LF end and does not count: "a\r" gives
    // false, "a\rb" true.
    const size_t cr = line.find('\r');
    cr_line_ends_ = cr != std::string_view::npos && cr + 1 < line.size();
  }
  return true;
}

bool FileSource::next_piece(std::string_view& piece) {
  // Without this test take would hand out the next line as if it were a piece, and line_ would
  // miss it.
  if (!in_line_) return false;
  return take(piece);
}

bool StreamSource::next(std::string_view& line) {
  if (!std::getline(in_, line_)) {
    if (in_.bad()) throw Error(name_, "cannot read it");
    return false;
  }
  line = line_;
  return true;
}

bool StringSource::next(std::string_view& line) {
  // pos_ may stand one past the size after a last line without an LF, hence >= and not ==.
  if (pos_ >= text_.size()) return false;
  size_t nl = text_.find('\n', pos_);
  if (nl == std::string::npos) nl = text_.size();
  line = std::string_view(text_).substr(pos_, nl - pos_);
  pos_ = nl + 1;
  return true;
}

}  // namespace textio
