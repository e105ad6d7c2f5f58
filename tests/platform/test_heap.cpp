#include "platform/heap.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Small blocks freed and not yet sorted back: the work the next large request does under the
// heap's lock, on whatever thread asks.
long long WaitingSmallBlocks() {
    return static_cast<long long>(mallinfo2().smblks);
}

// A worker that frees a hundred thousand texts leaves none of them for another thread to sort.
// Made and freed on one thread, as the list's and the backup's workers do, so they are in one heap
// however the C library gives heaps to threads.
TEST(Heap, ABulkFreeInSlicesLeavesNoSmallBlocksWaiting) {
    long long before = 0, after = 0;
    std::thread([&] {
        std::vector<std::string> texts;
        texts.reserve(100000);
        for (int i = 0; i < 100000; ++i)
            texts.emplace_back(40, char('a' + i % 26));
        // Blocks made later, as a program has them: freed blocks never border the heap's unused
        // end, whose growth would sort them back at once.
        std::vector<std::string> later(1000, std::string(40, 'z'));
        before = WaitingSmallBlocks();
        FreeInSlices(texts);
        EXPECT_TRUE(texts.empty());
        after = WaitingSmallBlocks();
    }).join();
    EXPECT_LT(after - before, 100) << before << " " << after;
}

} // namespace
