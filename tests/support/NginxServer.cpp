#include "tests/support/NginxServer.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/FreePort.h"
#include "tests/support/Subprocess.h"

namespace korv::test {
namespace {

using namespace std::chrono_literals;

constexpr char kNginx[] = "/usr/sbin/nginx";

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// As root, nginx would otherwise switch to "nobody", which cannot read the temp dir.
std::string UserDirective() {
    if (geteuid() != 0) return {};
    const passwd* user = getpwuid(geteuid());
    const group* group = getgrgid(getegid());
    if (user == nullptr || group == nullptr) return {};
    return std::string("user ") + user->pw_name + " " + group->gr_name + ";\n";
}

}  // namespace

NginxServer::NginxServer(NginxOptions options) : options_(std::move(options)), dir_("korv-nginx-") {
    const std::string log = dir_.Join("output.log");
    int status = 0;
    const pid_t openssl =
        SpawnProcess({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                      dir_.Join("key.pem"), "-out", CertPath(), "-days", "1", "-subj",
                      "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"},
                     {log, {}});
    if (!WaitProcess(openssl, 30s, status)) {
        StopProcess(openssl, 0s);
        throw std::runtime_error("openssl did not finish:\n" + Log());
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("openssl failed:\n" + Log());
    }
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
        std::filesystem::create_directories(dir_.Join(std::string("temp/") + temp));
    }

    std::string upstream;
    if (options_.proxyPort) {
        upstream =
            "            proxy_pass http://127.0.0.1:" + std::to_string(*options_.proxyPort) +
            ";\n"
            // Faults of the upstream must reach the client as they happen.
            "            proxy_buffering off;\n"
            "            proxy_request_buffering off;\n"
            "            proxy_http_version 1.1;\n"
            "            proxy_set_header Host $http_host;\n"
            "            proxy_set_header X-Forwarded-Proto https;\n";
    }
    const std::string locations = !options_.proxyPort ? "        location / {\n        }\n"
                                  : options_.proxyPhpOnly
                                      ? "        location / {\n        }\n"
                                        "        location ~ \\.php$ {\n" +
                                            upstream + "        }\n"
                                      : "        location / {\n" + upstream + "        }\n";

    // A port taken between FindFreePort and nginx's bind is retried with another.
    for (int attempt = 0;; ++attempt) {
        port_ = FindFreePort();
        const std::string temp = dir_.Join("temp/");
        dir_.WriteFile("nginx.conf",
                       UserDirective() +
                           "master_process off;\n"
                           "worker_processes 1;\n"
                           "pid " +
                           Quoted(dir_.Join("nginx.pid")) + ";\n" + "error_log " +
                           Quoted(dir_.Join("error.log")) + " info;\n" +
                           "events {\n    worker_connections 256;\n}\n"
                           "http {\n"
                           "    access_log " +
                           Quoted(dir_.Join("access.log")) + ";\n" + "    client_body_temp_path " +
                           Quoted(temp + "client_body") + ";\n" + "    proxy_temp_path " +
                           Quoted(temp + "proxy") + ";\n" + "    fastcgi_temp_path " +
                           Quoted(temp + "fastcgi") + ";\n" + "    uwsgi_temp_path " +
                           Quoted(temp + "uwsgi") + ";\n" + "    scgi_temp_path " +
                           Quoted(temp + "scgi") + ";\n" +
                           "    client_max_body_size 0;\n"
                           "    default_type application/octet-stream;\n"
                           "    server {\n"
                           "        listen 127.0.0.1:" +
                           std::to_string(port_) + " ssl;\n" +
                           "        server_name localhost;\n"
                           "        ssl_certificate " +
                           Quoted(CertPath()) + ";\n" + "        ssl_certificate_key " +
                           Quoted(dir_.Join("key.pem")) + ";\n" + "        root " +
                           Quoted(options_.docroot) + ";\n" + locations +
                           "    }\n"
                           "}\n");
        pid_ = SpawnProcess({kNginx, "-p", dir_.Path() + "/", "-c", dir_.Join("nginx.conf"), "-e",
                             dir_.Join("error.log"), "-g", "daemon off;"},
                            {log, {}});

        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            const bool listening = WaitForPort(port_, 50ms);
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            if (listening) return;
            if (std::chrono::steady_clock::now() >= deadline) {
                Stop();
                throw std::runtime_error("nginx did not listen within 10 s:\n" + Log());
            }
        }
        if (attempt >= 2 || Log().find("Address already in use") == std::string::npos) {
            throw std::runtime_error("nginx exited:\n" + Log());
        }
    }
}

NginxServer::~NginxServer() {
    Stop();
}

void NginxServer::Stop() {
    if (pid_ <= 0) return;
    StopProcess(pid_);
    pid_ = -1;
}

std::string NginxServer::BaseUrl() const {
    return "https://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string NginxServer::CertPath() const {
    return dir_.Join("cert.pem");
}

std::string NginxServer::Log() const {
    std::string text;
    for (const char* name : {"output.log", "error.log"}) {
        if (dir_.Exists(name)) text += dir_.ReadFile(name);
    }
    return text;
}

}  // namespace korv::test
