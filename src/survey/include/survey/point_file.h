// Point-record files and the console dialogue around them.
//
// A point record holds a point number, three coordinates and two integer
// codes, 54 characters laid out as "(i5,2x,f12.3,2x,f12.3,2x,f10.3,1x,i4,i4)":
// columns 1-5 num, 8-19 x, 22-33 y, 36-45 z, 47-50 k1, 51-54 k2. Reading a
// record takes each field from its columns: blanks inside a field are
// ignored, an all-blank field is 0, a real field without a decimal point has
// its last 3 digits as decimals, a short record is padded with blanks; any
// other content of a field is a read failure.
//
// A file is used in one of two modes, chosen by the first letter of its name
// and held by the caller as the value `mode`:
//  - 1.0, direct (the name starts with a lowercase d): records of exactly 56
//    characters without separators, record n at character (n - 1) * 56 + 1;
//    a written record is the 54 characters and two blanks. A text file of
//    54-character lines ending in CR LF reads the same. A record number
//    below 1, past the end, or inside a gap left by writing past the end (a
//    gap holds zero bytes) cannot be read.
//  - 2.0, sequential: a text file, one record per line, searched from the
//    start by point number. Writing inserts the new record directly after
//    the one with the same number and keeps every record that followed; the
//    file is rewritten through a temporary file and renamed.
//
// The channel: a PointFile object is the one point-file channel of its
// holder; opening a file through ouvert or ouver1 closes the previous one.
// The console is a pair of streams, standard input and output by default.
// Console texts are written as text lines with one leading blank; answers
// are read with the free-format reader.
//
// Where the program must stop (an answer that is not an integer, the end of
// the console input, a failed write, ecrit finding no record to insert
// after in sequential mode, a record number below 1 given to ecrit in direct
// mode) the routines throw textio::Error naming the file or the console; the
// program's entry turns it into a diagnostic and exit status 1.
#pragma once

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>

namespace survey {

struct PointRecord {
  int32_t num = 0;
  double x = 0, y = 0, z = 0;
  int32_t k1 = 0, k2 = 0;
};

// The 54 characters of a record.
std::string format_record(const PointRecord& r);
// Reads the first 54 columns of text (shorter text is padded with blanks);
// false when a field cannot be read, with r holding the fields read before.
bool parse_record(std::string_view text, PointRecord& r);

class PointFile {
 public:
  explicit PointFile(std::istream& console_in = std::cin, std::ostream& console_out = std::cout);
  ~PointFile();
  PointFile(const PointFile&) = delete;
  PointFile& operator=(const PointFile&) = delete;

  // Asks "nom du fichier" and opens the answer. ierr: 0 opened; 1 no such
  // file (after the message "ce fichier n existe pas"); 2 the answer was "0"
  // (nothing opened, mode unchanged). mode is set before the opening is tried.
  void ouvert(std::string& name, int& ierr, float& mode);
  // As ouvert with the name given (14 characters, trailing blanks not part
  // of the name): no prompt, no console read.
  void ouver1(const std::string& name, int& ierr, float& mode);
  // Asks "numero " and reads one integer.
  void saisie(int32_t& n);
  // Reads record (direct) or point (sequential) nrec into rec. ierr: 0 read;
  // 1 direct, the record holds another point number (rec holds its values);
  // 2 direct, no such record or it cannot be read, or sequential, no such
  // point (rec holds the file's last record); 3 sequential, a record cannot
  // be read. Writes an empty console line after a successful read (also for
  // ierr 1) and for a mode that is neither 1.0 nor 2.0.
  void lectur(int32_t nrec, PointRecord& rec, int& ierr, float mode);
  // Writes the record (nrec, x, y, z, k1, k2): direct, as record nrec;
  // sequential, directly after the record with point number nrec.
  void ecrit(int32_t nrec, double x, double y, double z, int32_t k1, int32_t k2, float mode);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace survey
