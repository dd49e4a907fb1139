#pragma once

#include <cstddef>

namespace mlrt::LargePages {

// Asks for 2 MB pages over the whole large pages in [data, data + bytes). Memory that is given back
// and faulted in again for every window then costs a fault per 2 MB instead of one per 4 kB, and in a
// virtual machine a fault costs more than the work done on its page. Advice only: without effect
// where the system turned large pages off.
void prefer(void* data, size_t bytes);

// Private anonymous memory of `bytes` that starts on a 2 MB boundary, so every whole 2 MB of it can be
// one page, with 2 MB pages preferred; nullptr when there is none. munmap(data, bytes) gives it back.
void* map(size_t bytes);

}
