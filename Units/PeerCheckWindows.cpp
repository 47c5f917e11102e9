// curl.h comes first: it brings winsock2.h and windows.h in the order they
// need, before wincrypt.h uses them.
#include <curl/curl.h>
#include <wincrypt.h>
#include <windows.h>

#include <memory>
#include <vector>

#include "Units/PeerCheck.h"
#include "platform/SystemError.h"
#include "platform/Text.h"

namespace korv {

namespace {

// SECURITY_FLAG_IGNORE_CERT_CN_INVALID, from wininet.h, which the rest of
// WinINet's declarations would come with.
constexpr DWORD kIgnoreNameMismatch = 0x00001000;

using Certificate = std::unique_ptr<const CERT_CONTEXT, decltype(&::CertFreeCertificateContext)>;

// "-----BEGIN CERTIFICATE-----" blocks, back to back, as DER.
std::vector<std::string> DerBlocks(const std::string& pem) {
    static const std::string kEnd = "-----END CERTIFICATE-----";
    std::vector<std::string> blocks;
    size_t at = 0;
    // Each pass takes one BEGIN to END block, headers included, since CRYPT_STRING_BASE64HEADER
    // expects them; a BEGIN with no END after it ends the scan.
    while ((at = pem.find("-----BEGIN CERTIFICATE-----", at)) != std::string::npos) {
        const size_t end = pem.find(kEnd, at);
        if (end == std::string::npos) break;
        const std::string one = pem.substr(at, end + kEnd.size() - at);
        DWORD size = 0;
        // The first call, with no buffer, only asks for the decoded size; a block that does not
        // decode is skipped, so there can be fewer blocks than in the PEM.
        if (::CryptStringToBinaryA(one.data(), static_cast<DWORD>(one.size()),
                                   CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
            std::string der(size, '\0');
            ::CryptStringToBinaryA(one.data(), static_cast<DWORD>(one.size()),
                                   CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(der.data()),
                                   &size, nullptr, nullptr);
            // The second call sets size to the bytes it wrote, and the string is cut to that DER
            // length.
            der.resize(size);
            blocks.push_back(std::move(der));
        }
        // The search resumes after this END marker, so the blocks keep the chain's order, the
        // server's own first.
        at = end + kEnd.size();
    }
    return blocks;
}

// The host comes from the handle's effective URL; it is empty when there is no URL or it does not
// parse.
std::string HostOf(CURL* h) {
    char* url = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &url);
    std::string host;
    CURLU* parsed = curl_url();
    char* part = nullptr;
    if (url && curl_url_set(parsed, CURLUPART_URL, url, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
        host = part;
        // An IPv6 literal comes in brackets; certificates name it without.
        if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    }
    curl_free(part);
    curl_url_cleanup(parsed);
    return host;
}

}  // namespace

// The handle and host setting are stored for Check, which libcurl reaches through PREREQDATA; with
// peer verification skipped the callback is removed, so an earlier Apply does not keep checking.
void PeerCheck::Apply(void* curlHandle, bool skipPeerVerification, bool skipHostVerification) {
    handle_ = curlHandle;
    checkHost_ = !skipHostVerification;
    auto* h = static_cast<CURL*>(curlHandle);
    if (skipPeerVerification) {
        curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, nullptr);
        return;
    }
    // CERTINFO makes libcurl gather the server's chain, which Check reads in the prereq callback,
    // after the connection is made and before the request is sent.
    curl_easy_setopt(h, CURLOPT_CERTINFO, 1L);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &PeerCheck::Prereq);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, this);
}

// The static callback libcurl calls; self is the PeerCheck given as PREREQDATA, and the local
// address and port are not used.
int PeerCheck::Prereq(void* self, char* primaryIp, char*, int primaryPort, int) {
    return static_cast<PeerCheck*>(self)->Check(primaryIp, primaryPort);
}

int PeerCheck::Check(const char* primaryIp, int primaryPort) {
    auto* h = static_cast<CURL*>(handle_);
    const char* scheme = nullptr;
    curl_easy_getinfo(h, CURLINFO_SCHEME, &scheme);
    // Only HTTPS transfers are checked; any other scheme goes ahead.
    if (!scheme || (std::string(scheme) != "https" && std::string(scheme) != "HTTPS")) {
        return CURL_PREREQFUNC_OK;
    }
    const std::string host = HostOf(h);
    const std::string connection =
        host + "|" + (primaryIp ? primaryIp : "") + "|" + std::to_string(primaryPort);
    curl_certinfo* info = nullptr;
    curl_easy_getinfo(h, CURLINFO_CERTINFO, &info);
    std::string pem;
    // Each certificate's field list holds a "Cert:" entry with its PEM text; these are joined in
    // order into one chain.
    for (int i = 0; info && i < info->num_of_certs; ++i) {
        for (curl_slist* field = info->certinfo[i]; field; field = field->next) {
            const std::string text = field->data;
            if (text.starts_with("Cert:")) pem += text.substr(5) + "\n";
        }
    }
    if (pem.empty()) {
        // A connection kept from an earlier transfer of this handle.
        if (checked_.contains(connection)) return CURL_PREREQFUNC_OK;
        refusal_ = "the server " + host + " showed no certificate to check";
        return CURL_PREREQFUNC_ABORT;
    }
    // The verdict replaces any earlier refusal, and only an accepted connection is remembered for
    // reuse.
    refusal_ = Verdict(host, pem, checkHost_);
    if (!refusal_.empty()) return CURL_PREREQFUNC_ABORT;
    checked_.insert(connection);
    return CURL_PREREQFUNC_OK;
}

std::string PeerCheck::Verdict(const std::string& host, const std::string& pemChain,
                               bool checkHost) {
    const auto blocks = DerBlocks(pemChain);
    if (blocks.empty()) return "the server's certificate cannot be read";
    // The sent certificates go into a new memory store, handed to chain building as an extra
    // store, so intermediates the server sent can lead to a root in the system's store.
    const HCERTSTORE sent =
        ::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
    if (!sent) return "cannot check the server's certificate: " + SystemError::Last().text;
    std::vector<Certificate> certificates;
    for (const auto& der : blocks) {
        PCCERT_CONTEXT added = nullptr;
        // A block that does not parse as a certificate is left out; each added context is owned by
        // a Certificate and freed with it.
        if (::CertAddEncodedCertificateToStore(
                sent, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                static_cast<DWORD>(der.size()), CERT_STORE_ADD_ALWAYS, &added)) {
            certificates.emplace_back(added, &::CertFreeCertificateContext);
        }
    }
    std::string verdict;
    if (certificates.empty()) {
        verdict = "the server's certificate cannot be read";
    } else {
        // The chain must allow server authentication.
        LPSTR serverAuth[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
        CERT_CHAIN_PARA chainPara{};
        chainPara.cbSize = sizeof chainPara;
        chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
        chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
        chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = serverAuth;
        PCCERT_CHAIN_CONTEXT chain = nullptr;
        // The chain is built from the first certificate, the server's own, with revocation checked
        // for every certificate but the root.
        if (!::CertGetCertificateChain(nullptr, certificates.front().get(), nullptr, sent,
                                       &chainPara, CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT,
                                       nullptr, &chain)) {
            verdict = "cannot check the server's certificate: " + SystemError::Last().text;
        } else {
            std::u16string name = Utf8ToUtf16(host);
            SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
            ssl.cbSize = sizeof ssl;
            ssl.dwAuthType = AUTHTYPE_SERVER;
            // The name is ignored only when host verification is off; the chain's trust is checked
            // either way.
            ssl.fdwChecks = checkHost ? 0 : kIgnoreNameMismatch;
            ssl.pwszServerName = reinterpret_cast<wchar_t*>(name.data());
            CERT_CHAIN_POLICY_PARA policy{};
            policy.cbSize = sizeof policy;
            // Revocation at best effort, as the transfer's own setting: a list
            // that cannot be reached does not refuse the server, a revoked
            // certificate does.
            policy.dwFlags = CERT_CHAIN_POLICY_IGNORE_ALL_REV_UNKNOWN_FLAGS;
            policy.pvExtraPolicyPara = &ssl;
            CERT_CHAIN_POLICY_STATUS status{};
            status.cbSize = sizeof status;
            // A TRUE return only means the check ran; its verdict is status.dwError, zero when
            // trusted.
            if (!::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy,
                                                    &status)) {
                verdict = "cannot check the server's certificate: " + SystemError::Last().text;
            } else if (status.dwError != 0) {
                verdict = "the certificate of " + host + " is not trusted: " +
                          SystemError::FromCode(static_cast<int>(status.dwError)).text;
            }
            ::CertFreeCertificateChain(chain);
        }
    }
    // The certificate contexts are freed before the store that holds them is closed.
    certificates.clear();
    ::CertCloseStore(sent, 0);
    return verdict;
}

}  // namespace korv
