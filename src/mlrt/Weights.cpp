/*
 * Builds a ggml tensor for each tensor of a model file without copying them one by one: all of
 * them point into a single block of bytes, either the resident copy or the mapped file. One ggml
 * context holds the tensor headers and one backend buffer wraps the block, so both must stay alive
 * as long as any tensor is in use.
 */
#include "Weights.h"

namespace mlrt {

Result<std::shared_ptr<Weights>> Weights::map(const GgufFile& file, const std::string& path, std::optional<uint64_t> available)
{
    std::shared_ptr<Weights> weights(new Weights());
    weights->m_copy = ResidentCopy::ifRoom(file.file(), path, available);
    if (!weights->m_copy.data())
        weights->m_file = file.file();
    const uint8_t* bytes = weights->m_copy.data() ? weights->m_copy.data() : file.file().data();
    // Headers only: the final true is no_alloc, so the context reserves no tensor data. Three
    // tensors reserve four overheads.
    ggml_init_params params{ggml_tensor_overhead() * (file.tensors().size() + 1), nullptr, true};
    weights->m_context = ggml_init(params);
    if (!weights->m_context)
        return Error{Error::Code::outOfMemory, "Out of memory for the model's tensor table"};
    if (file.file().size() > 0) {
        // ggml only reads weights, so a read-only mapping can stand in for a writable CPU buffer. Host
        // buffers belong to ggml's base library, not to the CPU backend loaded at run time.
        void* base = const_cast<uint8_t*>(bytes);
        weights->m_buffer = ggml_backend_cpu_buffer_from_ptr(base, file.file().size());
    }
    for (const GgufTensor& info : file.tensors()) {
        ggml_tensor* tensor = ggml_new_tensor(weights->m_context, info.type, int(info.ne.size()), info.ne.data());
        ggml_set_name(tensor, info.name.c_str());
        // Each tensor sits at its file offset from the base the buffer wraps.
        ggml_backend_tensor_alloc(weights->m_buffer, tensor, const_cast<uint8_t*>(bytes) + info.fileOffset);
        weights->m_tensors.emplace(info.name, tensor);
        weights->m_totalBytes += info.bytes;
    }
    return weights;
}

Weights::~Weights()
{
    // Members are destroyed after this body, so the bytes outlive the buffer that wraps them.
    if (m_buffer)
        ggml_backend_buffer_free(m_buffer);
    if (m_context)
        ggml_free(m_context);
}

ggml_tensor* Weights::get(const std::string& name) const
{
    const auto found = m_tensors.find(name);
    return found == m_tensors.end() ? nullptr : found->second;
}

}
