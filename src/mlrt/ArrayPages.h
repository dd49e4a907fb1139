#pragma once

#include <cstddef>

namespace mlrt::ArrayPages {

// Zeroed pages for a large array, or nullptr when there are none. The mappings of the arrays given
// back last are kept, a few and only window-sized ones, and handed out again zeroed for an array of
// the same size: arrays made and dropped for every window fault their pages in once, not every time,
// and a page fault costs more than zeroing the page.
void* take(size_t bytes);
void give(void* data, size_t bytes);

}
