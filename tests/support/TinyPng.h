#pragma once
// Real PNG files for the tests, written without an image library: one colour
// over the whole image, 8-bit RGBA, stored (uncompressed) deflate blocks.

#include <cstdint>
#include <string>

namespace korv::test {

std::string SolidPng(uint32_t width, uint32_t height, uint32_t rgba = 0x336699FF);

}  // namespace korv::test
