#pragma once

#include <string>

// A whole file's bytes, empty when it cannot be read.
std::string fileBytes(const std::string& path);
