// Counts the allocations that one thread makes while it asks: a program that
// links this replaces the global operator new, and every other thread's
// allocations go uncounted.
#pragma once

// Starts counting the calling thread's allocations from 0.
void BeginCountingAllocations();
// Stops counting; the number of allocations made since the start.
int EndCountingAllocations();
