/*
 * Appends raw values and tensor records to a binary file, and draws random values to fill them
 * from one seeded generator. Each draw advances that generator, so the order of calls shapes the
 * values as much as the seed does. Failed writes are not reported one by one: the stream remembers
 * them and finish gives the verdict.
 */
#include "GgmlFileWriter.h"

GgmlFileWriter::GgmlFileWriter(const std::string& path, uint32_t seed)
    : m_out(path, std::ios::binary | std::ios::trunc)
    , m_random(seed)
{
}

void GgmlFileWriter::int32(int32_t value)
{
    m_out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

void GgmlFileWriter::uint32(uint32_t value)
{
    m_out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

void GgmlFileWriter::floats(const std::vector<float>& values)
{
    m_out.write(reinterpret_cast<const char*>(values.data()), std::streamsize(values.size() * sizeof(float)));
}

void GgmlFileWriter::text(const std::string& value)
{
    uint32(uint32_t(value.size()));
    m_out.write(value.data(), std::streamsize(value.size()));
}

void GgmlFileWriter::tensor(const std::string& name, const std::vector<int64_t>& ne, ggml_type type,
                            const std::vector<float>& values)
{
    // The record is rank, name length, type, extents, name, data. An f32 tensor "bias" of 32
    // values writes 1, 4, 0, 32, the four letters and 128 bytes.
    int32(int32_t(ne.size()));
    int32(int32_t(name.size()));
    int32(type);
    for (int64_t extent : ne)
        int32(int32_t(extent));
    m_out.write(name.data(), std::streamsize(name.size()));
    if (type == GGML_TYPE_F16) {
        std::vector<ggml_fp16_t> packed(values.size());
        ggml_fp32_to_fp16_row(values.data(), packed.data(), int64_t(values.size()));
        m_out.write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packed.size() * sizeof(ggml_fp16_t)));
    } else {
        floats(values);
    }
}

std::vector<float> GgmlFileWriter::normal(size_t count, float spread, float centre)
{
    std::normal_distribution<float> distribution(centre, spread);
    std::vector<float> values(count);
    for (float& value : values)
        value = distribution(m_random);
    return values;
}

std::vector<float> GgmlFileWriter::uniform(size_t count, float lowest, float highest)
{
    std::uniform_real_distribution<float> distribution(lowest, highest);
    std::vector<float> values(count);
    for (float& value : values)
        value = distribution(m_random);
    return values;
}

bool GgmlFileWriter::finish()
{
    // Flushed before the check, since buffered bytes may fail only on their way to the file.
    m_out.flush();
    const bool good = bool(m_out);
    m_out.close();
    return good;
}
