// Checksums of files' bytes, to tell the file a tool wrote from one changed
// or replaced since. Not for security: anyone can make a file of a given
// checksum.
//
// Checksum (and checksum()) is FNV-1a taken over the bytes eight at a time,
// as little-endian 64-bit words, the last few bytes one at a time: each step
// is a bijection of the state, so a change to any one word of a file always
// changes its checksum; and at a multiply every eight bytes it keeps up with
// a disk. 16 hexadecimal digits. The records of a set (mbstat's summary,
// mbprep's summary) use it.
//
// fnv1a_bytes() is plain FNV-1a, a byte at a time: the checksum of
// mbplot's list of its own files, whose lists on users' disks use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace textio {

class Checksum {
 public:
  void add(std::string_view bytes) {
    size_t k = 0;
    while (pending_ > 0 && pending_ < 8 && k < bytes.size()) tail_[pending_++] = bytes[k++];
    if (pending_ == 8) {
      word(tail_);
      pending_ = 0;
    }
    for (; k + 8 <= bytes.size(); k += 8) word(bytes.data() + k);
    while (k < bytes.size()) tail_[pending_++] = bytes[k++];
  }
  std::string hex() const {
    uint64_t h = h_;
    for (size_t k = 0; k < pending_; ++k) h = (h ^ static_cast<unsigned char>(tail_[k])) * kPrime;
    return hex_of(h);
  }

  static std::string hex_of(uint64_t h) {
    static const char* const kHex = "0123456789abcdef";
    std::string out(16, '0');
    for (int k = 15; k >= 0; --k, h >>= 4) out[static_cast<size_t>(k)] = kHex[h & 15];
    return out;
  }
  static constexpr uint64_t kBasis = 14695981039346656037ull, kPrime = 1099511628211ull;

 private:
  void word(const char* p) {
    unsigned char b[8];
    std::memcpy(b, p, 8);
    uint64_t w = 0;
    for (int i = 7; i >= 0; --i) w = w << 8 | b[i];  // little-endian, whatever the machine
    h_ = (h_ ^ w) * kPrime;
  }
  uint64_t h_ = kBasis;
  char tail_[8] = {};
  size_t pending_ = 0;
};

inline std::string checksum(std::string_view bytes) {
  Checksum c;
  c.add(bytes);
  return c.hex();
}

inline std::string fnv1a_bytes(std::string_view bytes) {
  uint64_t h = Checksum::kBasis;
  for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * Checksum::kPrime;
  return Checksum::hex_of(h);
}

// A file's size and checksum, read a piece at a time; a file that is not
// there has none. Throws Error naming the file when it is there but cannot
// be read.
struct FileSum {
  bool exists = false;
  size_t bytes = 0;
  std::string checksum;
};
FileSum file_checksum(const std::string& path);

}  // namespace textio
