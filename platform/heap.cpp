#include "platform/heap.h"

#include <cstdlib>

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

void TuneHeap() {
#if defined(M_ARENA_MAX) && defined(M_TOP_PAD)
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_TOP_PAD, 16 << 20);
#endif
}

void SettleHeap() {
    // A request above the small sizes sorts the freed small blocks back first. volatile: the
    // compiler may not drop the pair.
    void* volatile block = std::malloc(4096);
    std::free(block);
}
