#include "base/heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace plim {

void prefer_huge_heap_pages(size_t bytes) {
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  // Large blocks come from the heap too (not from mappings of their own), and an allocation
  // larger than the free top of the heap makes malloc extend it by the allocation plus the
  // top pad.
  if (mallopt(M_MMAP_THRESHOLD, 32 << 20) != 1 || mallopt(M_TOP_PAD, static_cast<int>(bytes)) != 1)
    return;
  void* probe = malloc(mallinfo2().keepcost + 4096);
  if (probe == nullptr) return;
  auto from = (reinterpret_cast<uintptr_t>(probe) + kHugePage - 1) & ~(kHugePage - 1);
  auto to = reinterpret_cast<uintptr_t>(sbrk(0)) & ~(kHugePage - 1);
  if (from < to) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  free(probe);
}

void keep_free_heap(size_t bytes) { mallopt(M_TRIM_THRESHOLD, static_cast<int>(bytes)); }

void release_free_heap() { malloc_trim(0); }

}  // namespace plim
