// An allocator for the working grids of a run: memory that is zero when it
// is handed out, so that sizing a grid touches none of its pages (the
// kernel gives them zero at the first write), and large blocks in huge
// pages where the system allows, so that a grid of megabytes costs a few
// page faults rather than thousands. Small blocks come from calloc.
//
// Requirements: T is arithmetic (its zero value is all zero bits), and a
// vector that uses this allocator grows only by value-initialisation of
// memory it has just been given (a resize from empty) or by copying
// (insert, push_back): its value-initialising construct does nothing.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace model {

// Blocks of this size or more are mapped afresh, and in huge pages.
inline constexpr size_t kFreshMapFrom = 1 << 20;   // bytes
inline constexpr size_t kHugePage = size_t{1} << 21;  // 2 MiB, the x86-64 huge page

template <class T>
struct FreshPages {
  static_assert(std::is_arithmetic_v<T>, "a block of zero bits must be T's zero values");
  using value_type = T;

  FreshPages() = default;
  template <class U>
  FreshPages(const FreshPages<U>&) {}  // NOLINT: an allocator converts to its rebinding

  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kFreshMapFrom) {
      void* p = std::calloc(n == 0 ? 1 : n, sizeof(T));
      if (!p) throw std::bad_alloc();
      return static_cast<T*>(p);
    }
    // Aligned to a huge page: map one more, then give back the ends.
    const size_t length = mapped(bytes);
    void* raw = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > start) ::munmap(raw, aligned - start);
    const uintptr_t end = start + length + kHugePage;
    if (end > aligned + length) ::munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
#ifdef MADV_HUGEPAGE
    ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);  // a hint: refused, plain pages serve
#endif
    return reinterpret_cast<T*>(aligned);
  }

  void deallocate(T* p, size_t n) noexcept {
    const size_t bytes = n * sizeof(T);
    if (bytes < kFreshMapFrom)
      std::free(p);
    else
      ::munmap(p, mapped(bytes));
  }

  // Value-initialisation: the memory is zero already.
  template <class U>
  void construct(U*) noexcept {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }

  friend bool operator==(const FreshPages&, const FreshPages&) { return true; }

 private:
  static size_t mapped(size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }
};

}  // namespace model
