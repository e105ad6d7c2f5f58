#pragma once
// How the C library's heap serves the program's threads.

// Call first thing in main, before any thread starts. Workers build lists of many small texts (a
// search of 300,000 calls makes three million): in a heap of their own, which the C library grows
// a page at a time, that costs as much as the search itself. One heap, grown in large steps,
// serves them at the engine's pace.
void TuneHeap();
