#pragma once

namespace sottovox {

// Hands the pages of freed heap blocks back to the system, in every thread's heap. A thread's own heap
// does not shrink by itself while a block near its top is still in use, so the freed temporaries of
// work done in many rounds would otherwise stay resident and grow round after round.
void releaseFreedHeap();

} // namespace sottovox
