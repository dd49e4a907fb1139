/*
 * Calls malloc_trim under glibc; with other C libraries, does nothing.
 */
#include "FreedHeap.h"

#include <malloc.h>

namespace sottovox {

void releaseFreedHeap()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace sottovox
