#pragma once
// The headers of a small PE executable, as far as the readers of a signed .exe
// look at them: "MZ", the PE signature, the file header and an optional header
// with 16 data directories. No sections: nothing here is meant to be loaded.

#include <cstddef>
#include <cstdint>
#include <string>

namespace korv::test {

enum class PeKind { Pe32, Pe32Plus };

// The headers, then 'x' bytes up to programSize (at least the headers' size).
std::string PeProgram(PeKind kind, size_t programSize);

// Where data directory 4 (the certificate table: u32 file offset, u32 size)
// lies in an image made by PeProgram.
size_t CertificateEntryAt(const std::string& image);

// Names the certificate table in the image's header.
void SetCertificateTable(std::string& image, uint32_t offset, uint32_t size);

// Signs as a signing tool does: zeros up to a multiple of 8 bytes, then a
// certificate table of tableSize bytes (a WIN_CERTIFICATE header and filler),
// named in the header. Returns the table's offset.
uint32_t AppendSignature(std::string& image, uint32_t tableSize);

}  // namespace korv::test
