#pragma once
// The family name a TrueType or OpenType font file declares for itself, read
// from its "name" table: what GDI matches a face name against once the font
// is registered (name 1, the Windows platform's, US English first). Fonts come
// from a skin that a server may have sent: every read is bounded, and a damaged
// file has no name.

#include <cstddef>
#include <optional>
#include <string>

namespace korv {

// The family of a single font file, or of the first font of a collection.
std::optional<std::u16string> FontFamilyName(const void* data, size_t size);

}  // namespace korv
