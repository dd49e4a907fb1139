#pragma once

#include <ggml.h>

namespace mlrt {

// ggml announces each backend it loads on standard error, where the command-line tools' readers expect
// only their own lines; its warnings and errors still go to whichever logger the program set.
class QuietLoading {
public:
    QuietLoading();
    ~QuietLoading();
    QuietLoading(const QuietLoading&) = delete;
    QuietLoading& operator=(const QuietLoading&) = delete;

private:
    ggml_log_callback m_callback = nullptr;
    void* m_data = nullptr;

    static void forward(ggml_log_level level, const char* text, void* self);
};

}
