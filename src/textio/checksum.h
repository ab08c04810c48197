// A checksum of a file's bytes, to tell the file a tool wrote from one
// changed or replaced since: FNV-1a of 64 bits, as 16 hexadecimal digits.
// Not for security: anyone can make a file of a given checksum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace textio {

class Checksum {
 public:
  void add(std::string_view bytes) {
    for (const char c : bytes) {
      h_ ^= static_cast<unsigned char>(c);
      h_ *= 1099511628211ull;
    }
  }
  std::string hex() const {
    static const char* const kHex = "0123456789abcdef";
    std::string out(16, '0');
    uint64_t h = h_;
    for (int k = 15; k >= 0; --k, h >>= 4) out[static_cast<size_t>(k)] = kHex[h & 15];
    return out;
  }

 private:
  uint64_t h_ = 14695981039346656037ull;
};

// A file's size and checksum, read a piece at a time; a file that is not
// there has none. Throws Error naming the file when it is there but cannot
// be read.
struct FileSum {
  bool exists = false;
  size_t bytes = 0;
  std::string checksum;
};
FileSum file_checksum(const std::string& path);

inline std::string checksum(std::string_view bytes) {
  Checksum c;
  c.add(bytes);
  return c.hex();
}

}  // namespace textio
