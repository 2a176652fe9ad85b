// Heap tuning: for short-lived commands that build a large model and exit, and for the
// long-running development server.
#pragma once

#include <cstddef>

namespace plim {

// Grows the heap by `bytes` now and asks the kernel to back that part with transparent huge
// pages (where the system allows them on request), so that filling it takes one page fault
// per 2 MiB instead of one per 4 KiB: loading a site of thousands of pages spends more time
// in page faults than in parsing otherwise. The heap keeps `bytes` spare from then on, so a
// long-running server should not call this. Without huge page support nothing changes.
void prefer_huge_heap_pages(size_t bytes);

// Lets each heap keep up to `bytes` of free memory at its top instead of returning it to the
// system at once. A server that frees and allocates response-sized blocks at a high rate
// (one per request and connection) would otherwise give pages back after every burst of frees
// and fault them in again on the next burst. Peak memory is unchanged; memory freed after a
// peak stays with the process, up to `bytes` per heap.
void keep_free_heap(size_t bytes);

// Returns the free memory of every heap to the system now, whatever keep_free_heap allows:
// for a server after a burst of large requests, whose freed memory would otherwise stay with
// the process. Costs a walk over the heaps' free blocks; call it after bursts, not per request.
void release_free_heap();

}  // namespace plim
