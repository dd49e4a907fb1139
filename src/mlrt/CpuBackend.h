#pragma once

#include "Result.h"

#include <ggml-backend.h>

#include <string>
#include <vector>

namespace mlrt {

// ggml's CPU backend, loaded once per process. ggml is built with one CPU backend per x86 instruction-set
// level (libggml-cpu-haswell.so, -skylakex, -sapphirerapids, ...), kept beside libggml; the best one this
// processor runs is loaded, or the one SCRIVORA_GGML_CPU names (for example "haswell", to compare with
// AVX2 alone or to reproduce a result from another machine).
class CpuBackend {
public:
    static constexpr const char* levelVariable = "SCRIVORA_GGML_CPU";

    // Loads the backend on first use; every later call returns the same outcome.
    static const Result<CpuBackend>& load();
    // The loaded backend for code behind a checked entry point (Model::load, the whisper.cpp bridge):
    // ends the program with the reason when none could load.
    static const CpuBackend& required();
    // Chooses and loads a variant from that folder; load() asks this once for the folder beside libggml.
    static Result<CpuBackend> loadFrom(const std::string& folder);

    // The variant's level, as its file names it: "sapphirerapids" for libggml-cpu-sapphirerapids.so.
    const std::string& level() const { return m_level; }
    // What ggml reports the variant was built with: "AVX2", "AVX512", "AVX512_VNNI", "OPENMP", ...
    const std::vector<std::string>& features() const { return m_features; }
    // "sapphirerapids (AVX, AVX2, ...)", for the log and the About page.
    std::string summary() const;
    const std::string& folder() const { return m_folder; }
    ggml_backend_dev_t device() const { return m_device; }

    // A new backend on the device computing with that many threads.
    ggml_backend_t create(int threads) const;
    // The thread count of a backend made by create().
    void setThreads(ggml_backend_t backend, int threads) const;

private:
    std::string m_level;
    std::vector<std::string> m_features;
    std::string m_folder;
    ggml_backend_reg_t m_registry = nullptr;
    ggml_backend_dev_t m_device = nullptr;
    // Looked up once: graphs set their thread count before every computation.
    ggml_backend_set_n_threads_t m_setThreads = nullptr;
};

}
