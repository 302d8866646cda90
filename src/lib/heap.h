#pragma once

namespace zelto {

// Hands the heap's free pages back to the system. The allocator keeps what a burst of work
// (start-up, a poll's document) freed for the next one, which for a program that sleeps between
// polls is memory held for nothing.
void release_free_heap();

}  // namespace zelto
