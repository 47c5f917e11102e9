/*
 * Starts a foreground nginx for tests from a configuration written into its own temporary folder.
 * The constructor first either copies the system fastcgi_params (the php-fpm site) or makes a
 * self-signed certificate (HTTPS) and creates the temp paths. It then writes nginx.conf around
 * ServerBlock, spawns nginx and waits for its port, retrying with a new port when the bind lost a
 * race. Stop, the destructor and the failure paths share pid_, which is -1 once the process is
 * gone. Log gathers the spawn output and the error log for exception messages.
 */
#include "tests/support/NginxServer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "tests/support/FreePort.h"
#include "tests/support/SampleConfig.h"
#include "tests/support/Subprocess.h"

namespace korv::test {
namespace {

using namespace std::chrono_literals;

constexpr char kNginx[] = "/usr/sbin/nginx";
constexpr char kFastcgiParams[] = "/etc/nginx/fastcgi_params";

// Wraps text in double quotes for nginx's configuration, escaping quotes and backslashes: the
// input a"b becomes "a\"b".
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
    // Empty when not root, so no user line goes into nginx.conf.
    if (geteuid() != 0) return {};
    const auto [user, group] = CurrentUserAndGroup();
    return "user " + user + " " + group + ";\n";
}

}  // namespace

NginxServer::NginxServer(NginxOptions options) : options_(std::move(options)), dir_("korv-nginx-") {
    if (options_.phpFpmSocket) {
        // The site's "include fastcgi_params" is relative to the configuration.
        std::filesystem::copy_file(kFastcgiParams, dir_.Join("fastcgi_params"));
    } else {
        MakeCertificate();
    }
    // Each temp path named in nginx.conf is created under the test folder, so nginx uses no path
    // outside it.
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
        std::filesystem::create_directories(dir_.Join(std::string("temp/") + temp));
    }

    const std::string log = dir_.Join("output.log");
    // A port taken between FindFreePort and nginx's bind is retried with another.
    for (int attempt = 0;; ++attempt) {
        // Each attempt takes a new port and rewrites nginx.conf, because the port appears in the
        // listen line that ServerBlock writes.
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
                           "    log_format korv '$remote_addr - $remote_user [$time_local] "
                           "\"$request\" $status $body_bytes_sent \"$http_referer\" "
                           "\"$http_user_agent\" $connection';\n"
                           "    access_log " +
                           Quoted(dir_.Join("access.log")) + " korv;\n" +
                           "    client_body_temp_path " + Quoted(temp + "client_body") + ";\n" +
                           "    proxy_temp_path " + Quoted(temp + "proxy") + ";\n" +
                           "    fastcgi_temp_path " + Quoted(temp + "fastcgi") + ";\n" +
                           "    uwsgi_temp_path " + Quoted(temp + "uwsgi") + ";\n" +
                           "    scgi_temp_path " + Quoted(temp + "scgi") + ";\n" +
                           "    client_max_body_size 0;\n"
                           "    default_type application/octet-stream;\n" +
                           ServerBlock() + "}\n");
        // -p sets the prefix to the test folder and -e the early error log. "daemon off" together
        // with "master_process off" keeps nginx as the spawned child, so pid_ is the process to
        // wait on and to stop.
        pid_ = SpawnProcess({kNginx, "-p", dir_.Path() + "/", "-c", dir_.Join("nginx.conf"), "-e",
                             dir_.Join("error.log"), "-g", "daemon off;"},
                            {log, {}});

        // When nginx exited, WaitUntilListening has already reaped it and set pid_ to -1.
        const ServerStart started = WaitUntilListening(pid_, port_, 10s);
        if (started == ServerStart::Listening) return;
        if (started == ServerStart::TimedOut) {
            // The destructor does not run when a constructor throws, so nginx is stopped here
            // first.
            Stop();
            throw std::runtime_error("nginx did not listen within 10 s:\n" + Log());
        }
        // Only an exit whose log mentions a bind conflict is retried, with three attempts in all
        // (attempt 0, 1 and 2).
        if (attempt >= 2 || Log().find("Address already in use") == std::string::npos) {
            throw std::runtime_error("nginx exited:\n" + Log());
        }
    }
}

bool NginxServer::Installed() {
    return access(kNginx, X_OK) == 0;
}

// Writes key.pem and cert.pem, valid for one day, with subjectAltName taken from certificateNames
// so that clients can check the name they connect to.
void NginxServer::MakeCertificate() {
    const std::string log = dir_.Join("output.log");
    int status = 0;
    const pid_t openssl = SpawnProcess(
        {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
         dir_.Join("key.pem"), "-out", CertPath(), "-days", "1", "-subj", "/CN=Korvessa test",
         "-addext", "subjectAltName=" + options_.certificateNames},
        {log, {}});
    // Waits up to 30 s; an openssl still running then is stopped with a 0 s timeout before the
    // throw.
    if (!WaitProcess(openssl, 30s, status)) {
        StopProcess(openssl, 0s);
        throw std::runtime_error("openssl did not finish:\n" + Log());
    }
    // A signal or any nonzero exit status counts as failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("openssl failed:\n" + Log());
    }
}

// For the php-fpm site, returns the operator's sample with its listen, root and fastcgi_pass
// directives replaced. Otherwise returns an HTTPS server block using the generated certificate and
// key.
std::string NginxServer::ServerBlock() const {
    const std::string listen = "listen 127.0.0.1:" + std::to_string(port_);
    if (options_.phpFpmSocket) {
        return ReplaceDirectives(
            ReadSample("nginx.conf.sample"),
            {{"listen", listen + ";"},
             {"root", "root " + Quoted(options_.docroot) + ";"},
             {"fastcgi_pass", "fastcgi_pass " + Quoted("unix:" + *options_.phpFpmSocket) + ";"}});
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
    // Three cases. Without a proxy, docroot is served statically at /. With proxyPhpOnly, only
    // paths ending in .php go upstream and everything else is static. Otherwise everything goes
    // upstream.
    const std::string locations = !options_.proxyPort ? "        location / {\n        }\n"
                                  : options_.proxyPhpOnly
                                      ? "        location / {\n        }\n"
                                        "        location ~ \\.php$ {\n" +
                                            upstream + "        }\n"
                                      : "        location / {\n" + upstream + "        }\n";
    return "    server {\n"
           "        " +
           listen + (options_.http2 ? " ssl http2;\n" : " ssl;\n") +
           "        server_name localhost;\n"
           "        ssl_certificate " +
           Quoted(CertPath()) + ";\n" + "        ssl_certificate_key " +
           Quoted(dir_.Join("key.pem")) + ";\n" + "        root " + Quoted(options_.docroot) +
           ";\n" + locations + "    }\n";
}

NginxServer::~NginxServer() {
    Stop();
}

void NginxServer::Stop() {
    // A pid_ at or below 0 means nginx was never started or was already reaped, so repeated calls
    // do nothing.
    if (pid_ <= 0) return;
    StopProcess(pid_);
    pid_ = -1;
}

std::string NginxServer::BaseUrl() const {
    // http for the php-fpm site, which is served without TLS, and https otherwise.
    return (options_.phpFpmSocket ? "http" : "https") + std::string("://127.0.0.1:") +
           std::to_string(port_) + "/";
}

std::string NginxServer::CertPath() const {
    return dir_.Join("cert.pem");
}

std::string NginxServer::Log() const {
    std::string text;
    // A file that does not exist yet, such as error.log before nginx ever ran, is skipped.
    for (const char* name : {"output.log", "error.log"}) {
        if (dir_.Exists(name)) text += dir_.ReadFile(name);
    }
    return text;
}

std::string NginxServer::AccessLog() const {
    return dir_.Exists("access.log") ? dir_.ReadFile("access.log") : "";
}

}  // namespace korv::test
