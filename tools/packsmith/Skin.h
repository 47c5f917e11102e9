#pragma once
// packsmith skin: the image pack, form, pictures, icon, strings and fonts a
// launcher binary shows; and how show describes them.

#include <string>

#include "platform/ResourceArchive.h"

namespace packsmith {

// The skin part of packsmith show: the image pack (its check, each entry's id,
// aux, offset and image size), the form, the icon and the form's pictures.
std::string DescribeSkin(const korv::ResourceArchive& archive);

}  // namespace packsmith
