/*
 * Replaces the global allocation operators with malloc and free and counts calls to new on a
 * thread that has switched counting on. The flag and the counter are thread-local, so no lock is
 * needed, and Begin and End must be called on the same thread.
 */
#include "tests/support/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {
thread_local bool t_bCounting = false;
thread_local int t_nAllocations = 0;

void* Allocate(std::size_t nSize) {
  if (t_bCounting)
    ++t_nAllocations;
  // malloc(0) may return null, which would look like a failure, so an empty request asks for 1
  // byte.
  return std::malloc(nSize ? nSize : 1);
}
} // namespace

void BeginCountingAllocations() {
  t_nAllocations = 0;
  t_bCounting = true;
}

int EndCountingAllocations() {
  t_bCounting = false;
  return t_nAllocations;
}

void* operator new(std::size_t nSize) {
  if (void* p = Allocate(nSize))
    return p;
  std::abort(); // no exceptions in these programs
}
void* operator new[](std::size_t nSize) { return operator new(nSize); }
void* operator new(std::size_t nSize, const std::nothrow_t&) noexcept { return Allocate(nSize); }
void* operator new[](std::size_t nSize, const std::nothrow_t&) noexcept { return Allocate(nSize); }
// Each form of new above gets its memory from malloc, so each form of delete must use free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
