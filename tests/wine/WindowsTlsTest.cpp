// HTTPS from the Windows build goes through Schannel and the Windows
// certificate store: a test server's certificate, put into the Wine prefix's
// root store, is trusted; one made out to another name is still refused.
#include <gtest/gtest.h>

#include "tests/support/NginxServer.h"
#include "tests/support/PhpServer.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WindowsPrograms.h"

namespace korv::test {
namespace {

class WindowsTls : public ::testing::Test {
  protected:
    void SetUp() override {
        source_.WriteFile("readme.txt", "Welcome to Korvessa\n");
        source_.WriteFile("data/map \xc3\xbc.dat", std::string(200000, 'k'));
        const auto published = RunProcess(
            {KORV_PACKSMITH, "publish", source_.Path(), server_.Path(), "--timestamp", "7"});
        ASSERT_EQ(published.exitCode, 0) << published.err;
        php_ = std::make_unique<PhpServer>(server_.Path());
    }

    // nginx with TLS in front of PHP's server, its certificate made out to
    // names and trusted by the prefix.
    std::unique_ptr<NginxServer> TrustedServer(const std::string& names) {
        auto nginx = std::make_unique<NginxServer>(
            NginxOptions{server_.Path(), php_->Port(), true, std::nullopt, names});
        const auto added =
            RunUnderWine("add_root_certificate.exe", {WindowsPath(nginx->CertPath())});
        EXPECT_EQ(added.exitCode, 0) << added.out << added.err;
        return nginx;
    }

    // By name: a certificate is checked against the name the address gives.
    static std::string ByName(const NginxServer& server) {
        return "https://localhost:" + std::to_string(server.Port()) + "/";
    }

    ProcessResult Update(const std::string& address) {
        return RunUnderWine("packsmith.exe", {"update", "--server", address, "--dir",
                                              WindowsPath(client_.Path()), "--keep-free", "0"});
    }

    TempDir source_, server_, client_;
    std::unique_ptr<PhpServer> php_;
};

TEST_F(WindowsTls, ACertificateInTheRootStoreIsTrustedForItsOwnNameOnly) {
    const auto wrongName = TrustedServer("DNS:updates.korvessa.example");
    auto r = Update(ByName(*wrongName));
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("Could not update files\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("files.xml: SSL peer certificate or SSH remote key was not OK: the "
                         "certificate of localhost is not trusted: "),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(client_.Exists("readme.txt"));

    const auto rightName = TrustedServer("IP:127.0.0.1,DNS:localhost");
    r = Update(ByName(*rightName));
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err << rightName->Log();
    EXPECT_EQ(client_.ReadFile("readme.txt"), "Welcome to Korvessa\n");
    EXPECT_EQ(client_.ReadFile("data/map \xc3\xbc.dat"), std::string(200000, 'k'));
}

// Nobody vouches for a certificate the store does not hold, whatever its names.
TEST_F(WindowsTls, ACertificateOutsideTheRootStoreIsRefused) {
    NginxServer stranger(NginxOptions{server_.Path(), php_->Port(), true});
    const auto r = Update(ByName(stranger));
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_FALSE(client_.Exists("readme.txt"));
}

}  // namespace
}  // namespace korv::test
