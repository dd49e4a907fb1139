#pragma once

#include <whisper.h>

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <type_traits>
#include <string>

// The whisper.cpp calls a bench makes, either from the library linked into the bench (built like ours)
// or from a shared library built elsewhere from the same source (WhisperCppPeerBuilds.h), loaded into a namespace
// of its own: ours is a shared libggml too, and a plain dlopen would hand the peer
// our copy for its own of the same name.
struct WhisperPeer {
    const char* name = "";
    decltype(&whisper_context_default_params) contextDefaults = nullptr;
    decltype(&whisper_init_from_file_with_params) init = nullptr;
    decltype(&whisper_free) free = nullptr;
    decltype(&whisper_full_default_params) fullDefaults = nullptr;
    decltype(&whisper_full) full = nullptr;
    decltype(&whisper_full_n_segments) segments = nullptr;
    decltype(&whisper_full_n_tokens) tokens = nullptr;
    decltype(&whisper_full_get_segment_text) segmentText = nullptr;
    decltype(&whisper_pcm_to_mel) pcmToMel = nullptr;
    decltype(&whisper_encode) encode = nullptr;
    decltype(&whisper_decode) decode = nullptr;
    decltype(&whisper_get_logits) logits = nullptr;
    decltype(&whisper_n_vocab) vocabulary = nullptr;
    decltype(&whisper_log_set) logSet = nullptr;
    decltype(&whisper_print_timings) printTimings = nullptr;
    decltype(&whisper_reset_timings) resetTimings = nullptr;

    static WhisperPeer linked(const char* name)
    {
        return {name,           &whisper_context_default_params, &whisper_init_from_file_with_params, &whisper_free,
                &whisper_full_default_params, &whisper_full,     &whisper_full_n_segments,  &whisper_full_n_tokens,
                &whisper_full_get_segment_text,
                &whisper_pcm_to_mel,          &whisper_encode,   &whisper_decode,           &whisper_get_logits,
                &whisper_n_vocab,             &whisper_log_set,  &whisper_print_timings,    &whisper_reset_timings};
    }

    // Nothing when the library or one of its calls is missing; says why on stderr.
    static std::optional<WhisperPeer> load(const std::string& path, const char* name)
    {
        void* library = dlmopen(LM_ID_NEWLM, path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            std::fprintf(stderr, "%s: %s\n", name, dlerror());
            return std::nullopt;
        }
        WhisperPeer peer{name};
        bool complete = true;
        const auto find = [&](auto& function, const char* symbol) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, symbol));
            complete = complete && function;
        };
        find(peer.contextDefaults, "whisper_context_default_params");
        find(peer.init, "whisper_init_from_file_with_params");
        find(peer.free, "whisper_free");
        find(peer.fullDefaults, "whisper_full_default_params");
        find(peer.full, "whisper_full");
        find(peer.segments, "whisper_full_n_segments");
        find(peer.tokens, "whisper_full_n_tokens");
        find(peer.segmentText, "whisper_full_get_segment_text");
        find(peer.pcmToMel, "whisper_pcm_to_mel");
        find(peer.encode, "whisper_encode");
        find(peer.decode, "whisper_decode");
        find(peer.logits, "whisper_get_logits");
        find(peer.vocabulary, "whisper_n_vocab");
        find(peer.logSet, "whisper_log_set");
        find(peer.printTimings, "whisper_print_timings");
        find(peer.resetTimings, "whisper_reset_timings");
        // A ggml built with its CPU variants as modules has no CPU backend until the best one beside it is loaded.
        void (*loadBackends)(const char*) = nullptr;
        size_t (*deviceCount)() = nullptr;
        find(loadBackends, "ggml_backend_load_all_from_path");
        find(deviceCount, "ggml_backend_dev_count");
        if (!complete) {
            std::fprintf(stderr, "%s: %s lacks a whisper.cpp or ggml call\n", name, path.c_str());
            return std::nullopt;
        }
        if (deviceCount() == 0)
            loadBackends(std::filesystem::path(path).parent_path().c_str());
        return peer;
    }
};
