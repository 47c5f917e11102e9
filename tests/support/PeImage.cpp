/*
 * Builds minimal PE images in memory for tests of readers of signed executables, and edits their
 * certificate directory entry. PeProgram lays out an MZ stub that points at the PE header at 0x40,
 * then the file header and an optional header whose size depends on PE32 versus PE32+, then pads
 * with 'x'. CertificateEntryAt finds directory 4 again from the optional header's magic.
 * SetCertificateTable and AppendSignature write the table's offset and size there.
 */
#include "tests/support/PeImage.h"

#include <stdexcept>

#include "platform/LittleEndian.h"

namespace korv::test {

namespace {

constexpr size_t kPeAt = 0x40;
// The optional header follows the 4-byte signature and the 20-byte file header, so it starts at
// 88.
constexpr size_t kOptionalAt = kPeAt + 24;
constexpr uint32_t kDirectories = 16;

size_t DirectoriesAt(PeKind kind) {
    // Offset of the data directories within the optional header.
    return kind == PeKind::Pe32 ? 96 : 112;
}

void Put16(std::string& s, size_t at, uint16_t v) {
    WriteLE16(s.data() + at, v);
}
void Put32(std::string& s, size_t at, uint32_t v) {
    WriteLE32(s.data() + at, v);
}

}  // namespace

std::string PeProgram(PeKind kind, size_t programSize) {
    // With 16 directories of 8 bytes each, PE32 gives 96+128=224, so the headers end at 88+224=312
    // bytes; PE32+ gives 240 and 328.
    const size_t optionalSize = DirectoriesAt(kind) + 8 * kDirectories;
    const size_t headers = kOptionalAt + optionalSize;
    std::string image(headers, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    Put32(image, 0x3C, kPeAt);
    image.replace(kPeAt, 4, std::string("PE\0\0", 4));
    Put16(image, kPeAt + 4, kind == PeKind::Pe32 ? 0x014C : 0x8664);  // machine
    Put16(image, kPeAt + 20, static_cast<uint16_t>(optionalSize));
    Put16(image, kPeAt + 22, 0x0102);  // executable image
    Put16(image, kOptionalAt, kind == PeKind::Pe32 ? 0x10B : 0x20B);
    // The directory count sits in the 4 bytes just before the directories.
    Put32(image, kOptionalAt + DirectoriesAt(kind) - 4, kDirectories);
    // A programSize smaller than the headers leaves the image at the headers' size.
    if (programSize > image.size()) image.append(programSize - image.size(), 'x');
    return image;
}

size_t CertificateEntryAt(const std::string& image) {
    if (image.size() < kOptionalAt + 2) throw std::invalid_argument("not a PeProgram image");
    const PeKind kind =
        ReadLE16(image.data() + kOptionalAt) == 0x10B ? PeKind::Pe32 : PeKind::Pe32Plus;
    // Directory 4 lies 4*8 bytes into the directories: for PE32, 88+96+32=216.
    return kOptionalAt + DirectoriesAt(kind) + 8 * 4;
}

void SetCertificateTable(std::string& image, uint32_t offset, uint32_t size) {
    const size_t at = CertificateEntryAt(image);
    Put32(image, at, offset);
    Put32(image, at + 4, size);
}

uint32_t AppendSignature(std::string& image, uint32_t tableSize) {
    if (tableSize < 8) throw std::invalid_argument("a certificate table holds at least 8 bytes");
    // Pads to a multiple of 8: a 313-byte image gets 7 zeros, so the table starts at 320.
    image.append((8 - image.size() % 8) % 8, '\0');
    const auto offset = static_cast<uint32_t>(image.size());
    // dwLength counts the whole table, and the 'C' filler follows its 8-byte header.
    std::string table(tableSize, 'C');
    Put32(table, 0, tableSize);  // dwLength
    Put16(table, 4, 0x0200);     // WIN_CERT_REVISION_2_0
    Put16(table, 6, 0x0002);     // WIN_CERT_TYPE_PKCS_SIGNED_DATA
    image += table;
    SetCertificateTable(image, offset, tableSize);
    return offset;
}

}  // namespace korv::test
