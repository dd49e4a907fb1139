/*
 * Replaces ggml's process-wide logger with a filter while an object lives, then puts the saved one
 * back, so nested objects must end in reverse order of creation.
 */
#include "QuietLoading.h"

#include <cstdio>

namespace mlrt {

QuietLoading::QuietLoading()
{
    ggml_log_get(&m_callback, &m_data);
    ggml_log_set(forward, this);
}

QuietLoading::~QuietLoading()
{
    ggml_log_set(m_callback, m_data);
}

void QuietLoading::forward(ggml_log_level level, const char* text, void* self)
{
    if (level != GGML_LOG_LEVEL_WARN && level != GGML_LOG_LEVEL_ERROR)
        return;
    const auto* quiet = static_cast<const QuietLoading*>(self);
    if (quiet->m_callback)
        quiet->m_callback(level, text, quiet->m_data);
    else
        std::fputs(text, stderr);
}

}
