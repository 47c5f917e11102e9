#pragma once
// The engine's own check of an HTTPS server's certificate, where the TLS
// library leaves it to the system and the system may not make it: Wine's
// Schannel accepts any certificate (a launcher under Wine or Proton would talk
// to anyone). On Windows the chain the server sent is checked against the
// system's certificate store and the address's host name before the request
// goes out; on POSIX OpenSSL checks it already and this does nothing.

#include <set>
#include <string>

namespace korv {

class PeerCheck {
  public:
    // Arms the check on a libcurl handle for its next transfers; nothing is
    // checked when the peer's verification is off.
    void Apply(void* curlHandle, bool skipPeerVerification, bool skipHostVerification);
    // Why the last transfer's server was refused; empty when it was not.
    const std::string& Refusal() const { return refusal_; }
    void Clear() { refusal_.clear(); }

  private:
    // The system's verdict on the certificates (PEM, the server's first) for
    // host; empty when they are trusted.
    static std::string Verdict(const std::string& host, const std::string& pemChain,
                               bool checkHost);
    static int Prereq(void* self, char* primaryIp, char* localIp, int primaryPort, int localPort);
    int Check(const char* primaryIp, int primaryPort);

    void* handle_ = nullptr;
    bool checkHost_ = true;
    std::string refusal_;
    // Connections this handle checked already: libcurl reuses them without
    // certificates to show.
    std::set<std::string> checked_;
};

}  // namespace korv
