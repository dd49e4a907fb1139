/*
 * Finds ggml's CPU variants in a folder, asks each one for its score on this processor and has
 * ggml load the chosen one. load() takes the folder from the process's list of loaded objects and
 * keeps one outcome for the whole process, while loadFrom() works on a given folder and gives a
 * fresh result. The registry, device, feature names and thread setter are collected while loading,
 * and create() and setThreads() later work from those fields alone.
 */
#include "CpuBackend.h"

#include "BackendThreadHook.h"
#include "QuietLoading.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace mlrt {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view variantPrefix = "libggml-cpu-";
constexpr std::string_view variantSuffix = ".so";

struct Variant {
    std::string level;
    fs::path path;
    int score = 0;  // 0: this processor lacks an instruction the variant uses
    // Empty when the module opened and returned a score, even a score of 0; otherwise why there is
    // no score.
    std::string problem;
};

// The variants sit beside ggml's base library, wherever the run path found it.
std::string ggmlFolder()
{
    std::string folder;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            // The main program is listed with an empty name, which fails the prefix test below.
            const fs::path path(info->dlpi_name ? info->dlpi_name : "");
            if (path.filename().string().starts_with("libggml-base.so")) {
                *static_cast<std::string*>(found) = path.parent_path().string();
                // A nonzero return ends the walk, so the first match is kept; if nothing matches,
                // the folder stays empty and load() reports that.
                return 1;
            }
            return 0;
        },
        &folder);
    return folder;
}

// Opens the module only to ask what it scores on this processor.
Variant inspect(const fs::path& path)
{
    const std::string name = path.filename().string();
    // For "libggml-cpu-haswell.so", 22 characters less 12 of prefix and 3 of suffix leaves the 7
    // of "haswell". The subtraction relies on variantsIn() having checked the name's length.
    Variant variant{name.substr(variantPrefix.size(), name.size() - variantPrefix.size() - variantSuffix.size()), path};
    // RTLD_NOW makes a module with unresolved functions fail here, where the reason can be
    // recorded, instead of at a later call. RTLD_LOCAL keeps its symbols from resolving references
    // in libraries loaded afterwards, as the variants export the same names.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        variant.problem = reason ? reason : "cannot be opened";
        return variant;
    }
    using Score = int (*)();
    if (auto score = reinterpret_cast<Score>(dlsym(handle, "ggml_backend_score")))
        variant.score = score();
    else
        variant.problem = "has no ggml_backend_score";
    // The score is already copied out, and the chosen variant is opened again by path in
    // loadFrom().
    dlclose(handle);
    return variant;
}

std::vector<Variant> variantsIn(const std::string& folder)
{
    std::vector<Variant> variants;
    std::error_code error;
    // A folder that cannot be opened gives an empty range, so choose() ends with an error that
    // lists "none".
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // The length test drops a bare "libggml-cpu-.so", whose level would be empty.
        if (name.starts_with(variantPrefix) && name.ends_with(variantSuffix) && name.size() > variantPrefix.size() + variantSuffix.size())
            variants.push_back(inspect(entry.path()));
    }
    return variants;
}

std::string listed(const std::vector<Variant>& variants)
{
    std::string text;
    for (const Variant& variant : variants)
        text += (text.empty() ? "" : ", ") + variant.level + (variant.problem.empty() ? "" : " (" + variant.problem + ")");
    return text.empty() ? "none" : text;
}

Error unavailable(const std::string& message)
{
    return Error{Error::Code::backendUnavailable, message};
}

// The variant the user named, or the best-scoring one.
Result<Variant> choose(const std::string& folder, const std::vector<Variant>& variants)
{
    const char* forced = std::getenv(CpuBackend::levelVariable);
    // A variable set to empty text counts as not set.
    if (forced && *forced) {
        for (const Variant& variant : variants) {
            if (variant.level != forced)
                continue;
            // A named variant that cannot run is an error, not a reason to fall back on the best
            // one, so a forced level is never silently exchanged for another.
            if (variant.score > 0)
                return variant;
            return unavailable(std::string(CpuBackend::levelVariable) + "=" + forced + " names ggml's CPU backend " +
                               variant.path.string() + ", which this processor cannot run" +
                               (variant.problem.empty() ? "" : ": " + variant.problem));
        }
        return unavailable(std::string(CpuBackend::levelVariable) + "=" + forced + ", but " + folder + " has no " +
                           std::string(variantPrefix) + forced + std::string(variantSuffix) + " (it has: " + listed(variants) + ")");
    }
    const Variant* best = nullptr;
    // The strict comparison keeps the first of equals: scores of 0, 64 and 64 select the second
    // variant. A score of 0 is never chosen, however few variants there are.
    for (const Variant& variant : variants)
        if (variant.score > 0 && (!best || variant.score > best->score))
            best = &variant;
    if (best)
        return *best;
    return unavailable("No ggml CPU backend (" + std::string(variantPrefix) + "<level>" + std::string(variantSuffix) + ") in " + folder +
                       " runs on this processor; found: " + listed(variants));
}

std::vector<std::string> featuresOf(ggml_backend_reg_t registry)
{
    std::vector<std::string> features;
    auto get = reinterpret_cast<ggml_backend_get_features_t>(ggml_backend_reg_get_proc_address(registry, "ggml_backend_get_features"));
    // Without this function the feature list stays empty and loading still succeeds.
    if (!get)
        return features;
    // The list ends at an entry with a null name. Features with the value "0" are left out, and
    // for the others only the name is kept, not the value.
    for (const ggml_backend_feature* feature = get(registry); feature && feature->name; ++feature)
        if (std::strcmp(feature->value, "0") != 0)
            features.emplace_back(feature->name);
    return features;
}

}

Result<CpuBackend> CpuBackend::loadFrom(const std::string& folder)
{
    CpuBackend backend;
    backend.m_folder = folder;
    Result<Variant> chosen = choose(backend.m_folder, variantsIn(backend.m_folder));
    if (!chosen)
        return chosen.error();
    {
        QuietLoading quiet;
        backend.m_registry = ggml_backend_load(chosen.value().path.c_str());
    }
    if (!backend.m_registry)
        return unavailable("ggml could not load its CPU backend " + chosen.value().path.string());
    backend.m_device = ggml_backend_reg_dev_get(backend.m_registry, 0);
    backend.m_level = chosen.value().level;
    backend.m_features = featuresOf(backend.m_registry);
    backend.m_setThreads = reinterpret_cast<ggml_backend_set_n_threads_t>(
        ggml_backend_reg_get_proc_address(backend.m_registry, "ggml_backend_set_n_threads"));
    return backend;
}

const Result<CpuBackend>& CpuBackend::load()
{
    // A local static is initialised once even when several threads arrive together; the others
    // wait. A failure is kept as well, so nothing is tried again within the process.
    static const Result<CpuBackend> loaded = [] () -> Result<CpuBackend> {
        const std::string folder = ggmlFolder();
        if (folder.empty())
            return unavailable("ggml's base library (libggml-base.so) is not loaded, so its CPU backends cannot be found");
        Result<CpuBackend> backend = loadFrom(folder);
        // The process's own backend, the one other libraries compute on.
        if (backend)
            BackendThreadHook::install(backend.value().m_registry);
        return backend;
    }();
    return loaded;
}

const CpuBackend& CpuBackend::required()
{
    const Result<CpuBackend>& loaded = load();
    if (!loaded) {
        std::fprintf(stderr, "%s\n", loaded.error().message.c_str());
        std::abort();
    }
    return loaded.value();
}

std::string CpuBackend::summary() const
{
    // Gives "haswell (AVX, AVX2)" for two features, and "haswell ()" when none were reported.
    std::string text = m_level + " (";
    for (size_t i = 0; i < m_features.size(); ++i)
        text += (i ? ", " : "") + m_features[i];
    return text + ")";
}

ggml_backend_t CpuBackend::create(int threads) const
{
    // Null when the device cannot be initialised, which the caller has to check; otherwise the
    // caller owns the backend and frees it.
    ggml_backend_t backend = ggml_backend_dev_init(m_device, nullptr);
    if (backend)
        setThreads(backend, threads);
    return backend;
}

void CpuBackend::setThreads(ggml_backend_t backend, int threads) const
{
    // The setter is null when the variant does not offer one, and the request then has no effect.
    if (m_setThreads)
        m_setThreads(backend, threads);
}

}
