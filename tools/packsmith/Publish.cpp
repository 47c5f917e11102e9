#include "tools/packsmith/Publish.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <pugixml.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "Units/Bzip.h"
#include "Units/Md5.h"
#include "tools/packsmith/Cli.h"
#include "tools/packsmith/Commands.h"

namespace fs = std::filesystem;

namespace packsmith {
namespace {

constexpr char kManifestName[] = "files.xml";
constexpr char kDownloadPhpName[] = "download.php";
constexpr char kTempSuffix[] = ".packsmith-tmp";
constexpr char kCacheHeader[] = "# packsmith cache 1";
constexpr size_t kReadChunk = 1 << 20;

// ---------------------------------------------------------------------------
// Small file helpers on raw descriptors, so every error names its file.

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void Reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // close() with its result, for files that were written.
    int Close() {
        const int r = ::close(fd_);
        fd_ = -1;
        return r;
    }

  private:
    int fd_;
};

void WriteAll(int fd, const char* data, size_t size, const std::string& path) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowCannot("write", path, errno);
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// Reads up to size bytes; 0 at the end of the file.
size_t ReadSome(int fd, char* data, size_t size, const std::string& path) {
    for (;;) {
        const ssize_t n = ::read(fd, data, size);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) ThrowCannot("read", path, errno);
    }
}

int64_t MtimeNs(const struct stat& st) {
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Writes a whole file under a temporary name, then renames it over path.
void WriteFileAtomic(const fs::path& path, std::string_view bytes, bool sync) {
    const std::string temp = path.string() + kTempSuffix;
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) ThrowCannot("write", temp, errno);
    WriteAll(fd.Get(), bytes.data(), bytes.size(), temp);
    if (sync && ::fsync(fd.Get()) != 0) ThrowCannot("write", temp, errno);
    if (fd.Close() != 0) ThrowCannot("write", temp, errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) ThrowCannot("rename", temp, errno);
}

// Non-printable bytes and invalid UTF-8 as \xNN, for messages.
std::string Printable(std::string_view text);

// ---------------------------------------------------------------------------
// UTF-8 and names.

// Length of the valid UTF-8 sequence at text[i], or 0 when it is not valid.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) return 1;
    size_t length = 0;
    uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
        length = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (byte(i + k) & 0x3F);
    }
    static constexpr uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

std::string Printable(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t length = Utf8SequenceLength(text, i);
        if (length == 0 || c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

std::vector<std::string_view> SplitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash - start));
        if (slash == std::string_view::npos) return parts;
        start = slash + 1;
    }
}

std::string ManifestPath(const std::string& relPath) {
    std::string out = relPath;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

// ---------------------------------------------------------------------------
// The files to publish.

struct Entry {
    std::string rel;  // "/" separators
    uint64_t size = 0;
    int64_t mtimeNs = 0;
    bool critical = false;
    bool once = false;
    bool self = false;
    // Filled by the cache or the compressor.
    std::string md5;
    uint64_t bz2Size = 0;
    bool reused = false;
};

struct CacheEntry {
    uint64_t size = 0;
    int64_t mtimeNs = 0;
    std::string md5;
    uint64_t bz2Size = 0;
};

class Warnings {
  public:
    explicit Warnings(std::ostream* out) : out_(out) {}
    void Say(const std::string& text) {
        std::lock_guard lock(mutex_);
        if (out_) *out_ << "packsmith: warning: " << text << "\n";
    }

  private:
    std::ostream* out_;
    std::mutex mutex_;
};

struct Walker {
    Warnings& warnings;
    std::vector<Entry> entries;
    std::vector<std::string> unpublishable;  // messages
    size_t skipped = 0;

    void Walk(const fs::path& dir, const std::string& relPrefix) {
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        if (ec) ThrowCannot("read", dir.string(), ec.value());
        std::vector<std::string> names;
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            names.push_back(it->path().filename().string());
        }
        if (ec) ThrowCannot("read", dir.string(), ec.value());
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const fs::path full = dir / name;
            const std::string rel = relPrefix + name;
            struct stat st {};
            if (::lstat(full.c_str(), &st) != 0) ThrowCannot("read", full.string(), errno);
            if (S_ISDIR(st.st_mode)) {
                Walk(full, rel + "/");
                continue;
            }
            if (S_ISLNK(st.st_mode)) {
                struct stat target {};
                if (::stat(full.c_str(), &target) != 0) {
                    warnings.Say("skipping '" + Printable(full.string()) +
                                 "': broken symbolic link");
                    ++skipped;
                    continue;
                }
                if (S_ISDIR(target.st_mode)) {
                    warnings.Say("skipping '" + Printable(full.string()) +
                                 "': symbolic link to a folder (not followed)");
                    ++skipped;
                    continue;
                }
                st = target;  // a link to a file publishes the file's content
            }
            if (!S_ISREG(st.st_mode)) {
                warnings.Say("skipping '" + Printable(full.string()) + "': not a regular file");
                ++skipped;
                continue;
            }
            if (const auto reason = UnpublishableReason(rel)) {
                unpublishable.push_back("cannot publish '" + Printable(full.string()) +
                                        "': " + *reason);
                continue;
            }
            Entry e;
            e.rel = rel;
            e.size = static_cast<uint64_t>(st.st_size);
            e.mtimeNs = MtimeNs(st);
            entries.push_back(std::move(e));
        }
    }
};

// ---------------------------------------------------------------------------
// The cache of the previous publish.

std::map<std::string, CacheEntry> ReadCache(const fs::path& path, Warnings& warnings) {
    std::map<std::string, CacheEntry> cache;
    std::ifstream in(path, std::ios::binary);
    if (!in) return cache;
    std::string line;
    if (!std::getline(in, line) || line != kCacheHeader) {
        warnings.Say("ignoring '" + path.string() + "': not a cache this packsmith wrote");
        return cache;
    }
    size_t bad = 0;
    while (std::getline(in, line)) {
        std::vector<std::string_view> fields;
        std::string_view rest = line;
        for (;;) {
            const size_t tab = rest.find('\t');
            fields.push_back(rest.substr(0, tab));
            if (tab == std::string_view::npos) break;
            rest.remove_prefix(tab + 1);
        }
        CacheEntry e;
        const auto number = [](std::string_view text, auto& value) {
            const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
            return r.ec == std::errc() && r.ptr == text.data() + text.size();
        };
        const bool ok = fields.size() == 5 && !UnpublishableReason(fields[0]) &&
                        number(fields[1], e.size) && number(fields[2], e.mtimeNs) &&
                        fields[3].size() == 32 &&
                        fields[3].find_first_not_of("0123456789abcdef") == std::string::npos &&
                        number(fields[4], e.bz2Size);
        if (!ok) {
            ++bad;
            continue;
        }
        e.md5 = std::string(fields[3]);
        cache[std::string(fields[0])] = std::move(e);
    }
    if (bad > 0) {
        warnings.Say("ignoring " + std::to_string(bad) + " unreadable line(s) in '" +
                     path.string() + "'");
    }
    return cache;
}

void WriteCache(const fs::path& path, const std::vector<const Entry*>& entries) {
    // After the header, one line per file: path, size, mtime in ns, MD5, .bz2 size,
    // separated by tabs (published names hold no control characters).
    std::string text = std::string(kCacheHeader) + "\n";
    for (const Entry* e : entries) {
        text += e->rel + "\t" + std::to_string(e->size) + "\t" + std::to_string(e->mtimeNs) + "\t" +
                e->md5 + "\t" + std::to_string(e->bz2Size) + "\n";
    }
    WriteFileAtomic(path, text, false);
}

// ---------------------------------------------------------------------------
// Compression.

fs::path OutputPath(const fs::path& serverDir, const std::string& rel) {
    return serverDir / (rel + ".bz2");
}

// Hashes and compresses one file to its .bz2 (through a temporary name).
void CompressOne(const fs::path& clientDir, const fs::path& serverDir, Entry& e, int level,
                 Warnings& warnings) {
    const std::string source = (clientDir / e.rel).string();
    const std::string target = OutputPath(serverDir, e.rel).string();
    const std::string temp = target + kTempSuffix;

    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) ThrowCannot("read", source, errno);
    struct stat before {};
    if (::fstat(in.Get(), &before) != 0) ThrowCannot("read", source, errno);

    Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out) ThrowCannot("write", temp, errno);
    try {
        korv::Md5 md5;
        korv::BzCompressor bz;
        if (!md5.Init()) throw Failure("MD5 failed for '" + source + "'");
        if (!bz.Init(level)) throw Failure("bzip2 failed to start for '" + source + "'");
        std::vector<char> buffer(kReadChunk);
        std::string compressed;
        uint64_t total = 0;
        for (;;) {
            const size_t n = ReadSome(in.Get(), buffer.data(), buffer.size(), source);
            if (n == 0) break;
            total += n;
            if (!md5.Update(buffer.data(), n)) throw Failure("MD5 failed for '" + source + "'");
            if (!bz.Compress(std::string_view(buffer.data(), n), compressed)) {
                throw Failure("bzip2 failed for '" + source + "'");
            }
            WriteAll(out.Get(), compressed.data(), compressed.size(), temp);
            compressed.clear();
        }
        if (!bz.Finish(compressed)) throw Failure("bzip2 failed for '" + source + "'");
        WriteAll(out.Get(), compressed.data(), compressed.size(), temp);
        korv::Digest digest{};
        if (!md5.Final(digest)) throw Failure("MD5 failed for '" + source + "'");
        if (out.Close() != 0) ThrowCannot("write", temp, errno);
        if (::rename(temp.c_str(), target.c_str()) != 0) ThrowCannot("rename", temp, errno);

        struct stat after {};
        if (::fstat(in.Get(), &after) == 0 &&
            (after.st_size != before.st_size || MtimeNs(after) != MtimeNs(before) ||
             static_cast<uint64_t>(after.st_size) != total)) {
            warnings.Say("'" + Printable(source) +
                         "' changed while it was being published; publish again");
        }
        e.size = total;
        e.mtimeNs = MtimeNs(before);
        e.md5 = korv::DigestToHex(digest);
        e.bz2Size = bz.TotalOut();
    } catch (...) {
        out.Reset();
        ::unlink(temp.c_str());
        throw;
    }
}

void CompressAll(const fs::path& clientDir, const fs::path& serverDir, std::vector<Entry*> jobs,
                 unsigned threads, int level, Warnings& warnings) {
    if (jobs.empty()) return;
    // Biggest first, so one huge file does not start last and run alone.
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const Entry* a, const Entry* b) { return a->size > b->size; });
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::min<size_t>(threads, jobs.size()));

    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex errorMutex;
    std::exception_ptr error;
    const auto work = [&] {
        for (;;) {
            if (failed.load()) return;
            const size_t i = next.fetch_add(1);
            if (i >= jobs.size()) return;
            try {
                CompressOne(clientDir, serverDir, *jobs[i], level, warnings);
            } catch (...) {
                std::lock_guard lock(errorMutex);
                if (!error) error = std::current_exception();
                failed = true;
                return;
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();
    if (error) std::rethrow_exception(error);
}

// ---------------------------------------------------------------------------
// files.xml

std::string ManifestText(const std::string& timestamp, const Entry* self,
                         const std::vector<const Entry*>& entries) {
    pugi::xml_document doc;
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = doc.append_child("files");
    root.append_child("info").append_attribute("timestamp") = timestamp.c_str();
    const auto describe = [](pugi::xml_node node, const Entry& e) {
        node.append_attribute("path") = ManifestPath(e.rel).c_str();
        node.append_attribute("hash") = e.md5.c_str();
        node.append_attribute("size") = std::to_string(e.bz2Size).c_str();
    };
    if (self) describe(root.append_child("self"), *self);
    for (const Entry* e : entries) {
        pugi::xml_node node = root.append_child(e->critical ? "critical" : "file");
        describe(node, *e);
        if (e->once) node.append_attribute("once") = "";
    }
    std::ostringstream out;
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

// The timestamp of an existing files.xml, if it has a readable one.
std::optional<uint64_t> PreviousTimestamp(const fs::path& manifest) {
    pugi::xml_document doc;
    if (!doc.load_file(manifest.c_str())) return std::nullopt;
    const std::string text =
        doc.document_element().first_child().attribute("timestamp").as_string();
    if (!IsValidTimestamp(text)) return std::nullopt;
    return std::stoull(text, nullptr, 16);
}

// ---------------------------------------------------------------------------

fs::path Normalized(const fs::path& path) {
    fs::path p = path.lexically_normal();
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
    return p;
}

bool IsWithin(const fs::path& inner, const fs::path& outer) {
    const auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return o == outer.end();
}

// The --self argument as a relative path with "/" separators.
std::string SelfRelPath(const std::string& arg) {
    std::string text = arg;
    std::replace(text.begin(), text.end(), '\\', '/');
    std::string rel;
    bool bad = text.empty() || text.front() == '/';
    for (std::string_view part : SplitPath(text)) {
        if (part.empty() || part == ".") continue;
        if (part == "..") bad = true;
        if (!rel.empty()) rel += '/';
        rel += part;
    }
    if (bad || rel.empty()) {
        throw UsageError("--self needs a file path relative to CLIENT_DIR, not '" + arg + "'");
    }
    return rel;
}

// Keeps two publishes out of one server folder; the lock ends with the process.
// Where the file system has no locks (some network mounts) it only warns.
class DirectoryLock {
  public:
    DirectoryLock(const fs::path& dir, Warnings& warnings)
        : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (!fd_) ThrowCannot("open", dir.string(), errno);
        if (::flock(fd_.Get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) {
                throw Failure("another packsmith publish is working on '" + dir.string() + "'");
            }
            warnings.Say(CannotText("lock", dir.string(), errno) +
                         "; make sure no other publish runs at the same time");
        }
    }
    int Get() const { return fd_.Get(); }

  private:
    Fd fd_;
};

std::string HumanBytes(uint64_t bytes) {
    static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char buf[32];
    if (unit == 0) {
        std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(bytes));
    } else {
        std::snprintf(buf, sizeof buf, "%.1f %s", value, kUnits[unit]);
    }
    return buf;
}

constexpr CommandText kPublishText = {
    "publish",
    "packsmith publish CLIENT_DIR SERVER_DIR [--timestamp HEX] [--critical GLOB]... "
    "[--once GLOB]... [--self FILE] [--jobs N] [--force]",
    R"(usage: packsmith publish CLIENT_DIR SERVER_DIR [--timestamp HEX] [--critical GLOB]...
                         [--once GLOB]... [--self FILE] [--jobs N] [--force]

Makes SERVER_DIR the update server's folder for the client in CLIENT_DIR: every
file becomes SERVER_DIR/<path>.bz2 (bzip2 -9), download.php is copied there, and
files.xml is written last, once every .bz2 is complete. Upload SERVER_DIR as it is
(see server/README.md).

A republish keeps the .bz2 of every file whose size and modification time did
not change (the cache is SERVER_DIR/.packsmith-cache) and removes the .bz2 of
files that are gone. Links to files are published with their content; links to
folders and special files are skipped with a warning.

Options:
  --timestamp HEX  the manifest timestamp, 1 to 16 hexadecimal digits
                   (default: the current Unix time in hexadecimal)
  --critical GLOB  files matching GLOB are checked on every launcher start
                   (element "critical"); may be repeated
  --once GLOB      files matching GLOB are fetched only when missing and never
                   checked (attribute "once"); may be repeated
  --self FILE      the launcher executable, as a path relative to CLIENT_DIR;
                   it becomes the "self" entry instead of an ordinary one
  --jobs N         compress on N threads (default: one per core)
  --force          compress every file anew, even when the cache says that its
                   .bz2 is up to date (for a file changed with its size and
                   modification time kept)
  -h, --help       show this help

GLOB is matched with fnmatch(3) against the path relative to CLIENT_DIR with
"/" between folders, without FNM_PATHNAME: "*" also matches "/", so "*.exe"
matches every .exe at any depth and "bin/*" everything below bin/. Quote globs
so that the shell leaves them alone.

Files whose name holds "\", ":" or ";", a control character or invalid UTF-8
cannot be published: the launcher or download.php cannot name them (exit 1).
SERVER_DIR must not be CLIENT_DIR, lie inside it, or contain it (exit 2).

Exit status: 0 on success, 1 when publishing failed, 2 for wrong arguments.
)"};

}  // namespace

bool IsValidTimestamp(std::string_view text) {
    return !text.empty() && text.size() <= 16 &&
           text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

std::string CurrentTimestamp() {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(std::time(nullptr)));
    return buf;
}

bool GlobMatches(const std::string& glob, const std::string& relPath) {
    return ::fnmatch(glob.c_str(), relPath.c_str(), 0) == 0;
}

std::optional<std::string> UnpublishableReason(std::string_view relPath) {
    if (relPath.empty()) return "the path is empty";
    for (std::string_view part : SplitPath(relPath)) {
        if (part.empty() || part == "." || part == "..") return "the path is not plain";
        if (part.find('\\') != std::string_view::npos) {
            return "its name holds '\\', which the launcher reads as a folder separator";
        }
        if (part.find(':') != std::string_view::npos) {
            return "its name holds ':', which the launcher refuses in paths";
        }
        if (part.find(';') != std::string_view::npos) {
            return "its name holds ';', which separates the names of a download.php batch";
        }
        for (size_t i = 0; i < part.size();) {
            const unsigned char c = static_cast<unsigned char>(part[i]);
            if (c < 0x20 || c == 0x7F) {
                return "its name holds a control character, which files.xml cannot carry";
            }
            const size_t length = Utf8SequenceLength(part, i);
            if (length == 0) return "its name is not valid UTF-8, which files.xml needs";
            i += length;
        }
    }
    return std::nullopt;
}

PublishSummary Publish(const PublishOptions& options) {
    const auto started = std::chrono::steady_clock::now();
    Warnings warnings(options.warnings);

    // Arguments first: nothing is touched when they are wrong.
    const std::string timestamp =
        options.timestamp.empty() ? CurrentTimestamp() : options.timestamp;
    if (!IsValidTimestamp(timestamp)) {
        throw UsageError("--timestamp needs 1 to 16 hexadecimal digits, not '" + timestamp + "'");
    }
    for (const auto* globs : {&options.criticalGlobs, &options.onceGlobs}) {
        for (const std::string& glob : *globs) {
            if (glob.empty()) throw UsageError("a glob may not be empty");
        }
    }
    if (options.level < 1 || options.level > 9) throw UsageError("the level must be 1 to 9");
    const std::string selfRel = options.selfFile.empty() ? "" : SelfRelPath(options.selfFile);

    std::error_code ec;
    const fs::path clientDir = options.clientDir;
    const fs::path serverDir = options.serverDir;
    const fs::path clientReal = fs::canonical(clientDir, ec);
    if (ec) ThrowCannot("read", clientDir.string(), ec.value());
    if (!fs::is_directory(clientReal, ec)) {
        throw Failure("'" + clientDir.string() + "' is not a folder");
    }
    const fs::path serverReal = Normalized(fs::weakly_canonical(fs::absolute(serverDir), ec));
    if (ec) ThrowCannot("read", serverDir.string(), ec.value());
    if (IsWithin(serverReal, clientReal)) {
        throw UsageError("SERVER_DIR '" + serverDir.string() +
                         "' may not be CLIENT_DIR or lie inside it");
    }
    if (IsWithin(clientReal, serverReal)) {
        throw UsageError("CLIENT_DIR '" + clientDir.string() + "' may not lie inside SERVER_DIR");
    }

    // The client folder.
    Walker walker{warnings, {}, {}, 0};
    walker.Walk(clientDir, "");
    if (!walker.unpublishable.empty()) {
        std::string message = walker.unpublishable.front();
        for (size_t i = 1; i < walker.unpublishable.size() && i < 10; ++i) {
            message += "\npacksmith: " + walker.unpublishable[i];
        }
        if (walker.unpublishable.size() > 10) {
            message += "\npacksmith: ... and " + std::to_string(walker.unpublishable.size() - 10) +
                       " more";
        }
        throw Failure(message);
    }
    std::vector<Entry>& entries = walker.entries;
    if (entries.empty()) warnings.Say("'" + clientDir.string() + "' holds no file to publish");

    // Each .bz2 must not need a folder where another .bz2 or a file of packsmith lies.
    std::set<std::string> outputs = {kManifestName, kDownloadPhpName, kCacheName};
    for (const Entry& e : entries) outputs.insert(e.rel + ".bz2");
    std::set<std::string> folders;
    for (const Entry& e : entries) {
        for (size_t slash = e.rel.find('/'); slash != std::string::npos;
             slash = e.rel.find('/', slash + 1)) {
            const std::string folder = e.rel.substr(0, slash);
            if (outputs.count(folder)) {
                throw Failure("cannot publish '" + Printable((clientDir / e.rel).string()) +
                              "': its folder would be SERVER_DIR/" + Printable(folder) +
                              ", which is a file there");
            }
            folders.insert(folder);
        }
    }

    Entry* self = nullptr;
    if (!selfRel.empty()) {
        for (Entry& e : entries) {
            if (e.rel == selfRel) self = &e;
        }
        if (!self) {
            throw Failure("--self '" + options.selfFile + "' is not a file in '" +
                          clientDir.string() + "'");
        }
        self->self = true;
    }
    std::vector<size_t> criticalHits(options.criticalGlobs.size());
    std::vector<size_t> onceHits(options.onceGlobs.size());
    for (Entry& e : entries) {
        if (e.self) continue;
        for (size_t g = 0; g < options.criticalGlobs.size(); ++g) {
            if (GlobMatches(options.criticalGlobs[g], e.rel)) {
                e.critical = true;
                ++criticalHits[g];
            }
        }
        for (size_t g = 0; g < options.onceGlobs.size(); ++g) {
            if (GlobMatches(options.onceGlobs[g], e.rel)) {
                e.once = true;
                ++onceHits[g];
            }
        }
        if (e.critical && e.once) {
            warnings.Say("'" + Printable(e.rel) +
                         "' matches both --critical and --once; it is listed as critical with "
                         "once");
        }
    }
    for (size_t g = 0; g < criticalHits.size(); ++g) {
        if (criticalHits[g] == 0) {
            warnings.Say("--critical '" + options.criticalGlobs[g] + "' matches no file");
        }
    }
    for (size_t g = 0; g < onceHits.size(); ++g) {
        if (onceHits[g] == 0) warnings.Say("--once '" + options.onceGlobs[g] + "' matches no file");
    }

    // The launcher runs its full check only for a timestamp greater than the one
    // it completed last, read as a signed 64-bit number.
    const uint64_t timestampValue = std::stoull(timestamp, nullptr, 16);
    if (timestampValue > uint64_t{INT64_MAX}) {
        warnings.Say("timestamp " + timestamp +
                     " is negative for the launcher (top bit set) and never counts as newer");
    }
    if (const auto previous = PreviousTimestamp(serverDir / kManifestName)) {
        if (static_cast<int64_t>(timestampValue) <= static_cast<int64_t>(*previous)) {
            warnings.Say("timestamp " + timestamp + " is not greater than the previous " +
                         "files.xml's; launchers that completed that one will not run a "
                         "full check");
        }
    }

    // The server folder.
    if (!fs::create_directories(serverDir, ec) && ec) {
        ThrowCannot("create folder", serverDir.string(), ec.value());
    }
    const DirectoryLock lock(serverDir, warnings);
    for (const std::string& folder : folders) {
        const fs::path path = serverDir / folder;
        if (!fs::create_directories(path, ec) && ec) {
            ThrowCannot("create folder", path.string(), ec.value());
        }
    }

    // Reuse what the previous publish made for unchanged files.
    const fs::path cachePath = serverDir / kCacheName;
    const std::map<std::string, CacheEntry> cache = ReadCache(cachePath, warnings);
    // --force compresses everything anew but still knows what the last publish made.
    const bool reuse = !options.force;
    std::vector<Entry*> jobs;
    PublishSummary summary;
    for (Entry& e : entries) {
        const auto hit = cache.find(e.rel);
        struct stat st {};
        if (reuse && hit != cache.end() && hit->second.size == e.size &&
            hit->second.mtimeNs == e.mtimeNs &&
            ::lstat(OutputPath(serverDir, e.rel).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<uint64_t>(st.st_size) == hit->second.bz2Size) {
            e.md5 = hit->second.md5;
            e.bz2Size = hit->second.bz2Size;
            e.reused = true;
            ++summary.reused;
        } else {
            jobs.push_back(&e);
        }
    }
    CompressAll(clientDir, serverDir, jobs, options.threads, options.level, warnings);

    // Every .bz2 is on disk before the manifest that names them.
    WriteFileAtomic(serverDir / kDownloadPhpName, EmbeddedDownloadPhp(), false);
    if (::syncfs(lock.Get()) != 0) ThrowCannot("sync", serverDir.string(), errno);
    std::vector<const Entry*> listed;
    for (const Entry& e : entries) {
        if (!e.self) listed.push_back(&e);
    }
    std::sort(listed.begin(), listed.end(), [](const Entry* a, const Entry* b) {
        return ManifestPath(a->rel) < ManifestPath(b->rel);
    });
    WriteFileAtomic(serverDir / kManifestName, ManifestText(timestamp, self, listed), true);
    ::fsync(lock.Get());

    // What the previous publish made for files that are gone.
    std::set<std::string> current;
    for (const Entry& e : entries) current.insert(e.rel);
    for (const auto& [rel, cached] : cache) {
        if (current.count(rel)) continue;
        const fs::path stale = OutputPath(serverDir, rel);
        struct stat st {};
        if (::lstat(stale.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlink(stale.c_str()) != 0) {
            warnings.Say(CannotText("remove", stale.string(), errno));
            continue;
        }
        ++summary.removed;
        // Folders that only held it go too (rmdir leaves folders that are not empty).
        for (fs::path folder = fs::path(rel).parent_path(); !folder.empty();
             folder = folder.parent_path()) {
            if (::rmdir((serverDir / folder).c_str()) != 0) break;
        }
    }

    std::vector<const Entry*> all;
    for (const Entry& e : entries) all.push_back(&e);
    WriteCache(cachePath, all);

    summary.files = entries.size();
    for (const Entry& e : entries) {
        summary.sourceBytes += e.size;
        summary.compressedBytes += e.bz2Size;
    }
    summary.skipped = walker.skipped;
    summary.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return summary;
}

int RunPublish(const std::vector<std::string>& args) {
    return GuardCommand(kPublishText, [&] {
        const ParsedArgs parsed = ParseArgs(args, {
                                                      {"--timestamp", true, false},
                                                      {"--critical", true, true},
                                                      {"--once", true, true},
                                                      {"--self", true, false},
                                                      {"--jobs", true, false},
                                                      {"--force", false, false},
                                                  });
        if (parsed.help) {
            std::cout << kPublishText.help;
            return kExitOk;
        }
        if (parsed.positional.size() != 2) {
            throw UsageError(parsed.positional.size() < 2 ? "CLIENT_DIR and SERVER_DIR are needed"
                                                          : "too many arguments");
        }
        PublishOptions options;
        options.clientDir = parsed.positional[0];
        options.serverDir = parsed.positional[1];
        if (parsed.Has("--timestamp")) {
            options.timestamp = parsed.Value("--timestamp");
            if (options.timestamp.empty()) throw UsageError("--timestamp needs a value");
        }
        options.criticalGlobs = parsed.Values("--critical");
        options.onceGlobs = parsed.Values("--once");
        if (parsed.Has("--self")) {
            options.selfFile = parsed.Value("--self");
            if (options.selfFile.empty()) throw UsageError("--self needs a file");
        }
        if (parsed.Has("--jobs")) {
            const std::string text = parsed.Value("--jobs");
            unsigned jobs = 0;
            const auto r = std::from_chars(text.data(), text.data() + text.size(), jobs);
            if (r.ec != std::errc() || r.ptr != text.data() + text.size() || jobs == 0 ||
                jobs > 1024) {
                throw UsageError("--jobs needs a number from 1 to 1024, not '" + text + "'");
            }
            options.threads = jobs;
        }
        options.force = parsed.Has("--force");
        options.warnings = &std::cerr;

        const PublishSummary s = Publish(options);
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", s.seconds);
        std::cout << "packsmith: published " << s.files << " file(s) to '"
                  << options.serverDir.string() << "' in " << seconds << " s\n"
                  << "  source:     " << s.sourceBytes << " bytes (" << HumanBytes(s.sourceBytes)
                  << ")\n"
                  << "  compressed: " << s.compressedBytes << " bytes ("
                  << HumanBytes(s.compressedBytes) << ")\n"
                  << "  reused:     " << s.reused << ", compressed anew: " << s.files - s.reused
                  << ", stale .bz2 removed: " << s.removed << "\n";
        if (s.skipped > 0) std::cout << "  skipped:    " << s.skipped << " (see the warnings)\n";
        return kExitOk;
    });
}

}  // namespace packsmith
