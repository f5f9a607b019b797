// The program's icon, ht527x.png, built into the program (the same file the desktop entry
// installs); CMake writes the bytes from the file.
#pragma once

#include <cstddef>

namespace app {

extern const unsigned char kIconPng[];
extern const std::size_t kIconPngSize;

}  // namespace app
