// Sources of text lines for the free-format reader: a file read in large
// blocks, or a stream (standard input for the console dialogue), which is read
// one line at a time so that prompts and answers interleave.
//
// A file's line may be of any length: one longer than a piece (1 MiB) is
// handed over a piece at a time, each cut just after a blank, comma or slash,
// so that no value is cut and memory stays bounded whatever the file holds.
// A value longer than kMaxValue characters is none that any field can hold;
// meeting one is an error at once. A UTF-8 byte-order mark at the start of a
// file is passed over.
#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace textio {

inline constexpr size_t kMaxValue = 4096;  // characters of one value, quoted text included

class LineSource {
 public:
  virtual ~LineSource() = default;
  // The next line without its LF, or its first piece; false at the end of
  // the input. What is left of the line before is passed over. The view
  // stays valid until the next call. Throws Error when the input cannot be
  // read, or holds a value longer than kMaxValue.
  virtual bool next(std::string_view& line) = 0;
  // The next piece of the line last given; false at its end.
  virtual bool next_piece(std::string_view&) { return false; }
  // The first line held a carriage return before its end: a file with CR
  // line ends (an old Mac convention) reads as one line.
  virtual bool cr_line_ends() const { return false; }
  // The name used in diagnostics ("massbaln", "standard input").
  virtual const std::string& name() const = 0;
};

class FileSource : public LineSource {
 public:
  // Takes ownership of the open descriptor fd.
  FileSource(std::string name, int fd);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  bool next(std::string_view& line) override;
  bool next_piece(std::string_view& piece) override;
  bool cr_line_ends() const override { return cr_line_ends_; }
  const std::string& name() const override { return name_; }

 private:
  bool fill();                       // reads one more block; false at the end of the file
  bool take(std::string_view& out);  // the rest of the line, or a piece of it

  std::string name_;
  int fd_;
  std::vector<char> buf_;
  size_t begin_ = 0;    // first unread byte
  size_t end_ = 0;      // one past the last byte read
  size_t scanned_ = 0;  // bytes from begin_ already known to hold no LF
  bool eof_ = false;
  bool in_line_ = false;  // the last piece given did not end its line
  long line_ = 0;         // lines begun, for the diagnostic of a value too long
  bool cr_line_ends_ = false;
};

class StreamSource : public LineSource {
 public:
  StreamSource(std::string name, std::istream& in) : name_(std::move(name)), in_(in) {}
  bool next(std::string_view& line) override;
  const std::string& name() const override { return name_; }

 private:
  std::string name_;
  std::istream& in_;
  std::string line_;
};

// A source over text held in memory (tests, fuzzing).
class StringSource : public LineSource {
 public:
  StringSource(std::string name, std::string text) : name_(std::move(name)), text_(std::move(text)) {}
  bool next(std::string_view& line) override;
  const std::string& name() const override { return name_; }

 private:
  std::string name_;
  std::string text_;
  size_t pos_ = 0;
};

}  // namespace textio
