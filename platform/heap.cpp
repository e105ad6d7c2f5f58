#include "platform/heap.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

void TuneHeap() {
#if defined(M_ARENA_MAX) && defined(M_TOP_PAD)
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_TOP_PAD, 16 << 20);
#endif
}
