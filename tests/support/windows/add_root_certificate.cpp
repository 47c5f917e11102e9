// Puts a PEM certificate into the machine's root store, so that Schannel trusts
// a test server's certificate as it trusts a public authority's. Tests run it
// in Wine's prefix; it is never part of what players get.
#include <windows.h>
// After windows.h, whose types it uses.
#include <wincrypt.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool ReadWhole(const wchar_t* path, std::string& bytes) {
    const HANDLE file = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char buffer[65536];
    DWORD got = 0;
    bool ok = true;
    while ((ok = ::ReadFile(file, buffer, sizeof buffer, &got, nullptr) != 0) && got > 0) {
        bytes.append(buffer, got);
    }
    ::CloseHandle(file);
    return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: add_root_certificate CERTIFICATE.pem\n", stderr);
        return 2;
    }
    std::string pem;
    if (!ReadWhole(argv[1], pem)) {
        std::fprintf(stderr, "cannot read the certificate (error %lu)\n", ::GetLastError());
        return 1;
    }
    DWORD size = 0;
    if (!::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()),
                                CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
        std::fputs("not a PEM certificate\n", stderr);
        return 1;
    }
    std::vector<BYTE> der(size);
    ::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                           der.data(), &size, nullptr, nullptr);
    const HCERTSTORE store =
        ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (!store) {
        std::fprintf(stderr, "cannot open the root store (error %lu)\n", ::GetLastError());
        return 1;
    }
    const bool added = ::CertAddEncodedCertificateToStore(
        store, X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    const DWORD error = ::GetLastError();
    ::CertCloseStore(store, 0);
    if (!added) {
        std::fprintf(stderr, "cannot add the certificate (error %lu)\n", error);
        return 1;
    }
    return 0;
}
