/*
 * Gathers metadata and tensor descriptions in one gguf context and writes them out together. The
 * constructor records the family and features, the setters and addTensor add to the same context,
 * and write saves it all through a side file. A second ggml context holds the tensor headers,
 * while the tensor bytes stay with the caller or in m_owned.
 */
#include "GgufModelWriter.h"

#include "DescriptionKeys.h"
#include "FileReplacement.h"

#include <gguf.h>


namespace mlrt {

namespace {

void setFeatures(gguf_context* gguf, const std::string& listKey, const std::vector<FeatureDescription>& features)
{
    std::vector<const char*> names;
    // Iterates by reference because names keeps pointers into the feature names until the list is
    // set after the loop.
    for (const FeatureDescription& feature : features) {
        names.push_back(feature.name.c_str());
        gguf_set_val_str(gguf, DescriptionKeys::featureType(feature.name).c_str(), std::string(elementTypeName(feature.type)).c_str());
        gguf_set_arr_data(gguf, DescriptionKeys::featureShape(feature.name).c_str(), GGUF_TYPE_INT64, feature.shape.data(),
                          feature.shape.size());
    }
    gguf_set_arr_str(gguf, listKey.c_str(), names.data(), names.size());
}

}

GgufModelWriter::GgufModelWriter(const ModelDescription& description, size_t maxTensors)
    : m_gguf(gguf_init_empty())
{
    // The final true is no_alloc: the context has room for headers only. maxTensors must count
    // owned tensors too, as they take headers from the same context.
    ggml_init_params params{ggml_tensor_overhead() * (maxTensors + 1), nullptr, true};
    m_tensors = ggml_init(params);
    gguf_set_val_str(m_gguf, DescriptionKeys::family.c_str(), description.family.c_str());
    setFeatures(m_gguf, DescriptionKeys::inputs, description.inputs);
    setFeatures(m_gguf, DescriptionKeys::outputs, description.outputs);
}

GgufModelWriter::~GgufModelWriter()
{
    gguf_free(m_gguf);
    ggml_free(m_tensors);
}

void GgufModelWriter::setInteger(const std::string& key, int64_t value)
{
    gguf_set_val_i64(m_gguf, key.c_str(), value);
}

void GgufModelWriter::setIntegers(const std::string& key, const std::vector<int64_t>& values)
{
    gguf_set_arr_data(m_gguf, key.c_str(), GGUF_TYPE_INT64, values.data(), values.size());
}

void GgufModelWriter::setString(const std::string& key, const std::string& value)
{
    gguf_set_val_str(m_gguf, key.c_str(), value.c_str());
}

void GgufModelWriter::addTensor(const std::string& name, ggml_type type, const std::vector<int64_t>& ne, const void* data)
{
    ggml_tensor* tensor = ggml_new_tensor(m_tensors, type, int(ne.size()), ne.data());
    ggml_set_name(tensor, name.c_str());
    // Name and data pointer must be set before gguf_add_tensor, which keeps its own copy of the
    // header.
    tensor->data = const_cast<void*>(data);
    gguf_add_tensor(m_gguf, tensor);
}

void GgufModelWriter::addOwnedTensor(const std::string& name, ggml_type type, const std::vector<int64_t>& ne,
                                     std::vector<uint8_t> bytes)
{
    // The pointer is taken from the stored vector, which lives as long as the writer and so
    // through any write().
    m_owned.push_back(std::move(bytes));
    addTensor(name, type, ne, m_owned.back().data());
}

Status GgufModelWriter::write(const std::string& path) const
{
    Result<FileReplacement> replacement = FileReplacement::begin(path);
    if (!replacement)
        return replacement.error();
    // ggml's writer opens the side file by name and reports no cause.
    if (!gguf_write_to_file(m_gguf, replacement.value().sidePath().c_str(), false))
        return Error{Error::Code::ioFailed, "Cannot write " + path + ": the model writer failed"};
    // Reached only after a complete write; the false above asks for tensor data as well as
    // metadata.
    return replacement.value().commit();
}

}
