#pragma once
// A form file of objects nested levels deep, one "object" per line from line 1,
// each closed by its own "end": what a hostile skin folder would bring.

#include <cstddef>
#include <string>

namespace korv::test {

inline std::string NestedForm(size_t levels) {
    std::string text;
    for (size_t i = 0; i < levels; ++i) text += "object O" + std::to_string(i) + ": T\n";
    for (size_t i = 0; i < levels; ++i) text += "end\n";
    return text;
}

}  // namespace korv::test
