#pragma once

#include <ggml.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

// Writes old-style ggml model files for tests: plain little-endian values and tensor records, with
// seeded random values so the same settings always give the same bytes.
class GgmlFileWriter {
public:
    GgmlFileWriter(const std::string& path, uint32_t seed);

    void int32(int32_t value);
    void uint32(uint32_t value);
    void floats(const std::vector<float>& values);
    void text(const std::string& value); // uint32 length, then the bytes

    // A tensor record; ne innermost first, an empty ne writes a scalar of rank 0.
    void tensor(const std::string& name, const std::vector<int64_t>& ne, ggml_type type, const std::vector<float>& values);

    // Normal values with the given spread around a centre.
    std::vector<float> normal(size_t count, float spread, float centre = 0.0f);
    std::vector<float> uniform(size_t count, float lowest, float highest);

    bool finish();

private:
    std::ofstream m_out;
    std::mt19937 m_random;
};
