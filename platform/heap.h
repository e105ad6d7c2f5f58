#pragma once
// How the C library's heap serves the program's threads.
#include <cstddef>

// Call first thing in main, before any thread starts. Workers build lists of many small texts (a
// search of 300,000 calls makes three million): in a heap of their own, which the C library grows
// a page at a time, that costs as much as the search itself. One heap, grown in large steps,
// serves them at the engine's pace.
void TuneHeap();

// The one heap keeps the small blocks a thread frees on quick lists, and the next thread that asks
// for a large block sorts them all back, under the heap's lock: after a worker freed a million of
// them, that was the window's thread, for 60 ms. SettleHeap sorts back what waits, on the calling
// thread. A worker that frees in bulk settles after each slice (FreeInSlices), so the window's
// thread meets at most a slice of them.
void SettleHeap();

// Frees the elements of a container from its back, settling the heap after every slice of them.
template <class Container> void FreeInSlices(Container& items, std::size_t slice = 2000) {
    while (!items.empty()) {
        for (std::size_t n = 0; n < slice && !items.empty(); ++n)
            items.pop_back();
        SettleHeap();
    }
    Container().swap(items);
}
