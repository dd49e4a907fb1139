/*
 * Reads a whole file into a string and replaces a file with a string's bytes, both without newline
 * translation.
 */
#pragma once

#include <fstream>
#include <iterator>
#include <string>

inline std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
