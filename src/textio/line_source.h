// Sources of text lines for the free-format reader: a file read in large
// blocks, or a stream (standard input for the console dialogue), which is read
// one line at a time so that prompts and answers interleave.
#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace textio {

class LineSource {
 public:
  virtual ~LineSource() = default;
  // The next line without its LF; false at the end of the input. The view
  // stays valid until the next call. Throws Error when the input cannot be read.
  virtual bool next(std::string_view& line) = 0;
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
  const std::string& name() const override { return name_; }

 private:
  bool fill();  // reads one more block; false at the end of the file

  std::string name_;
  int fd_;
  std::vector<char> buf_;
  size_t begin_ = 0;    // first unread byte
  size_t end_ = 0;      // one past the last byte read
  size_t scanned_ = 0;  // bytes from begin_ already known to hold no LF
  bool eof_ = false;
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
