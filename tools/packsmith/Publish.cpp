/*
 * Publishes a client folder as an update server folder. It first checks the arguments, then walks
 * the client tree in sorted order into Entry records and marks the self, critical and once
 * entries. Each changed file is compressed to SERVER_DIR/<path>.bz2, while unchanged ones are
 * reused from a cache kept in the server folder. download.php is replaced and the file system
 * synced before files.xml is written, so the manifest never names a .bz2 that is not yet on disk.
 * Afterwards the .bz2 files of vanished entries are removed along with any folders they emptied,
 * and the cache is rewritten for the next run.
 */
#include "tools/packsmith/Publish.h"

#include <fnmatch.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "Units/Manifest.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/SystemError.h"
#include "platform/Text.h"
#include "tools/packsmith/Cli.h"
#include "tools/packsmith/Commands.h"
#include "tools/packsmith/Compression.h"
#include "tools/packsmith/FileIo.h"
#include "tools/packsmith/PublishCache.h"
#include "tools/packsmith/PublishEntry.h"

namespace fs = std::filesystem;

namespace packsmith {
namespace {

// These names sit at the top of SERVER_DIR. They join the .bz2 names in the clash check, so no
// client file may need one of them as a folder.
constexpr char kManifestName[] = "files.xml";
constexpr char kDownloadPhpName[] = "download.php";

// ---------------------------------------------------------------------------
// The files to publish.

struct Walker {
    Warnings& warnings;
    std::vector<Entry> entries;
    // Collected instead of thrown at once, so one Failure can list up to ten bad names together.
    std::vector<std::string> unpublishable;  // messages
    // Counts links and special files that were passed over, for the summary. Unpublishable names
    // are not counted here because they stop the publish.
    size_t skipped = 0;

    // Recurses depth first. rel is built with "/" separators on every platform. Names are sorted
    // within each folder, so for a folder "a" and a file "a.txt" the walk yields "a/x" before
    // "a.txt".
    void Walk(const fs::path& dir, const std::string& relPrefix) {
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        if (ec) ThrowCannot("read", korv::PathToUtf8(dir), ec.value());
        std::vector<std::string> names;
        // increment(ec) reports a failed step through ec instead of throwing, and ec is checked
        // after the loop.
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            names.push_back(korv::PathToUtf8(it->path().filename()));
        }
        if (ec) ThrowCannot("read", korv::PathToUtf8(dir), ec.value());
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const fs::path full = dir / korv::PathFromUtf8(name);
            const std::string shown = korv::PathToUtf8(full);
            const std::string rel = relPrefix + name;
            korv::FileStatus st;
            // With false the entry itself is examined, so a symbolic link shows up as a link and
            // is handled below instead of being followed silently.
            if (!korv::StatusOf(full, st, false)) {
                ThrowCannot("read", shown, korv::SystemError::Last().code);
            }
            if (st.kind == korv::FileStatus::Kind::Folder) {
                Walk(full, rel + "/");
                continue;
            }
            if (st.kind == korv::FileStatus::Kind::Link) {
                korv::FileStatus target;
                if (!korv::StatusOf(full, target, true)) {
                    warnings.Say("skipping '" + korv::EscapeControls(shown) +
                                 "': broken symbolic link");
                    ++skipped;
                    continue;
                }
                // Links to folders are never followed. This also keeps link cycles out of the
                // walk.
                if (target.kind == korv::FileStatus::Kind::Folder) {
                    warnings.Say("skipping '" + korv::EscapeControls(shown) +
                                 "': symbolic link to a folder (not followed)");
                    ++skipped;
                    continue;
                }
                // From here on, size and mtimeNs are the target's, so the cache compares the
                // target file, not the link.
                st = target;  // a link to a file publishes the file's content
            }
            if (st.kind != korv::FileStatus::Kind::Regular) {
                warnings.Say("skipping '" + korv::EscapeControls(shown) + "': not a regular file");
                ++skipped;
                continue;
            }
            // The name is judged only after the type, so skipped links and special files are never
            // reported as unpublishable.
            if (const auto reason = UnpublishableReason(rel)) {
                unpublishable.push_back("cannot publish '" + korv::EscapeControls(shown) +
                                        "': " + *reason);
                continue;
            }
            Entry e;
            e.rel = rel;
            // size and mtimeNs are the two values the next publish compares with the cache to
            // decide whether the old .bz2 can be reused.
            e.size = st.size;
            e.mtimeNs = st.mtimeNs;
            entries.push_back(std::move(e));
        }
    }
};

// ---------------------------------------------------------------------------
// files.xml

std::string ManifestPath(const std::string& relPath) {
    // files.xml names paths with backslashes, so "bin/a.dll" becomes "bin\a.dll".
    std::string out = relPath;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

// self, when given, fills the manifest's separate self entry. entries is the ordinary list without
// it, already in its final order.
std::string ManifestText(const std::string& timestamp, const Entry* self,
                         const std::vector<const Entry*>& entries) {
    const auto describe = [](const Entry& e) {
        const std::string path = ManifestPath(e.rel);
        // md5 and bz2Size describe the compressed file. For a reused entry both were taken from
        // the cache.
        return korv::ManifestEntry{path, e.md5, static_cast<int64_t>(e.bz2Size), e.critical,
                                   e.once};
    };
    std::vector<korv::ManifestEntry> listed;
    listed.reserve(entries.size());
    for (const Entry* e : entries) listed.push_back(describe(*e));
    std::optional<korv::ManifestEntry> selfEntry;
    if (self) selfEntry = describe(*self);
    return korv::WriteManifest(timestamp, selfEntry, listed);
}

// The timestamp of an existing files.xml, if it has a readable one.
std::optional<uint64_t> PreviousTimestamp(const fs::path& manifest) {
    std::error_code ec;
    const auto size = fs::file_size(manifest, ec);
    // The size is checked before reading, so an oversized file is never loaded. Any failure here
    // means no previous timestamp and therefore no warning.
    if (ec || size > static_cast<uintmax_t>(korv::kMaxManifestBytes)) return std::nullopt;
    std::ifstream in(manifest, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    korv::ManifestReader reader;
    std::string error;
    if (!reader.Parse(text, error)) return std::nullopt;
    try {
        return static_cast<uint64_t>(reader.Timestamp());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// ---------------------------------------------------------------------------

fs::path Normalized(const fs::path& path) {
    // lexically_normal keeps a trailing separator as an empty last element ("a/b/" stays "a/b/").
    // Dropping it lets the elements line up with the canonical client path in IsWithin. The root
    // path is left as it is.
    fs::path p = path.lexically_normal();
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
    return p;
}

bool IsWithin(const fs::path& inner, const fs::path& outer) {
    // Compares element by element. inner lies within outer, or equals it, when every element of
    // outer matches the start of inner. "/srv/a/x" is within "/srv/a", but "/srv/ab" is not.
    const auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return o == outer.end();
}

// The --self argument as a relative path with "/" separators.
std::string SelfRelPath(const std::string& arg) {
    // Any nullopt from PathInside becomes a usage error before the file system is touched.
    std::optional<std::string> rel = PathInside(arg);
    if (!rel) {
        throw UsageError("--self needs a file path relative to CLIENT_DIR, not '" + arg + "'");
    }
    return std::move(*rel);
}

// Keeps two publishes out of one server folder; the lock ends with the process.
// Where the file system has no locks (some network mounts) it only warns.
class DirectoryLock {
  public:
    DirectoryLock(const fs::path& dir, Warnings& warnings) : lock_(korv::LockFolder(dir)) {
        // A lock that is taken returns at once. A busy lock is fatal. Any other failure is fatal
        // only when the folder does not exist; otherwise the publish goes on with a warning.
        if (lock_) return;
        const std::string shown = korv::PathToUtf8(dir);
        if (lock_.Busy()) {
            throw Failure("another packsmith publish is working on '" + shown + "'");
        }
        // The error is captured before DirectoryExists runs, because that check may change the
        // last system error.
        const korv::SystemError error = korv::SystemError::Last();
        if (!korv::DirectoryExists(dir)) ThrowCannot("open", shown, error.code);
        warnings.Say(CannotText("lock", shown, error.code) +
                     "; make sure no other publish runs at the same time");
    }

  private:
    korv::FolderLock lock_;
};

// Divides by 1024 until the value is under 1024 or TiB is reached. 1536 gives "1.5 KiB", while
// anything under 1024 is printed exactly as whole bytes.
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
Nor can the paths the launcher keeps for itself: qt.conf or qt6.conf at the
top, update.sh, and anything in a Qt plugin folder at the top (platforms,
imageformats, styles, tls and the other plugin kinds).
SERVER_DIR must not be CLIENT_DIR, lie inside it, or contain it (exit 2).

Exit status: 0 on success, 1 when publishing failed, 2 for wrong arguments.
)"};

}  // namespace

// Checks length and digits only. "0" through "FFFFFFFFFFFFFFFF" pass, and the 16-digit limit keeps
// the value within the 64 bits that stoull reads later.
bool IsValidTimestamp(std::string_view text) {
    return !text.empty() && text.size() <= 16 &&
           text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

std::string CurrentTimestamp() {
    char buf[24];
    // Uppercase hexadecimal Unix time: 1700000000 seconds gives "6553F100".
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(std::time(nullptr)));
    return buf;
}

bool GlobMatches(const std::string& glob, const std::string& relPath) {
    // fnmatch with no flags lets "*" match "/" too. A return of 0 means a match.
    return ::fnmatch(glob.c_str(), relPath.c_str(), 0) == 0;
}

PublishSummary Publish(const PublishOptions& options) {
    const auto started = std::chrono::steady_clock::now();
    Warnings warnings(options.warnings);

    // Arguments first: nothing is touched when they are wrong.
    const std::string timestamp =
        options.timestamp.empty() ? CurrentTimestamp() : options.timestamp;
    // A timestamp from the clock is checked too, though it always consists of hexadecimal digits.
    if (!IsValidTimestamp(timestamp)) {
        throw UsageError("--timestamp needs 1 to 16 hexadecimal digits, not '" + timestamp + "'");
    }
    for (const auto* globs : {&options.criticalGlobs, &options.onceGlobs}) {
        for (const std::string& glob : *globs) {
            if (glob.empty()) throw UsageError("a glob may not be empty");
        }
    }
    // bzip2 only has levels 1 to 9, so anything else is refused before any work starts.
    if (options.level < 1 || options.level > 9) throw UsageError("the level must be 1 to 9");
    const std::string selfRel = options.selfFile.empty() ? "" : SelfRelPath(options.selfFile);

    std::error_code ec;
    const fs::path clientDir = options.clientDir;
    const fs::path serverDir = options.serverDir;
    // canonical requires the client folder to exist and resolves its links, so the containment
    // tests compare real paths.
    const fs::path clientReal = fs::canonical(clientDir, ec);
    if (ec) ThrowCannot("read", korv::PathToUtf8(clientDir), ec.value());
    if (!fs::is_directory(clientReal, ec)) {
        throw Failure("'" + korv::PathToUtf8(clientDir) + "' is not a folder");
    }
    // weakly_canonical lets the server folder not exist yet: the existing prefix is resolved and
    // the rest is kept as written.
    const fs::path serverReal = Normalized(fs::weakly_canonical(fs::absolute(serverDir), ec));
    if (ec) ThrowCannot("read", korv::PathToUtf8(serverDir), ec.value());
    // Both directions are refused. A server inside the client would be walked as client files, and
    // a client inside the server would mix sources with outputs.
    if (IsWithin(serverReal, clientReal)) {
        throw UsageError("SERVER_DIR '" + korv::PathToUtf8(serverDir) +
                         "' may not be CLIENT_DIR or lie inside it");
    }
    if (IsWithin(clientReal, serverReal)) {
        throw UsageError("CLIENT_DIR '" + korv::PathToUtf8(clientDir) +
                         "' may not lie inside SERVER_DIR");
    }

    // The client folder.
    Walker walker{warnings, {}, {}, 0};
    // The walk starts from clientDir as given, not clientReal, so warnings and messages show paths
    // as the user typed them.
    walker.Walk(clientDir, "");
    if (!walker.unpublishable.empty()) {
        std::string message = walker.unpublishable.front();
        // At most ten messages are joined. With 13 problems, ten are shown and "... and 3 more"
        // follows.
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
    if (entries.empty())
        warnings.Say("'" + korv::PathToUtf8(clientDir) + "' holds no file to publish");

    // Each .bz2 must not need a folder where another .bz2 or a file of packsmith lies.
    std::set<std::string> outputs = {kManifestName, kDownloadPhpName, kCacheName};
    // The .bz2 names sit beside packsmith's own three files. A client path needing any of them as
    // a folder would collide on the server.
    for (const Entry& e : entries) outputs.insert(e.rel + ".bz2");
    std::set<std::string> folders;
    for (const Entry& e : entries) {
        // Every prefix ending before a "/" is a folder that the .bz2 needs: "a/b/c.txt" needs "a"
        // and "a/b". A client holding both "x" and "x.bz2/y" is refused, since "x.bz2" would have
        // to be a file and a folder at once.
        for (size_t slash = e.rel.find('/'); slash != std::string::npos;
             slash = e.rel.find('/', slash + 1)) {
            const std::string folder = e.rel.substr(0, slash);
            if (outputs.count(folder)) {
                throw Failure(
                    "cannot publish '" +
                    korv::EscapeControls(korv::PathToUtf8(clientDir / korv::PathFromUtf8(e.rel))) +
                    "': its folder would be SERVER_DIR/" + korv::EscapeControls(folder) +
                    ", which is a file there");
            }
            // Collected so that each needed folder is created once, before compression starts.
            folders.insert(folder);
        }
    }

    Entry* self = nullptr;
    if (!selfRel.empty()) {
        for (Entry& e : entries) {
            // rel is compared exactly, so the --self path must match the walk's "/"-separated
            // form.
            if (e.rel == selfRel) self = &e;
        }
        if (!self) {
            throw Failure("--self '" + options.selfFile + "' is not a file in '" +
                          korv::PathToUtf8(clientDir) + "'");
        }
        // The self entry is still compressed, reused and cached like any other. It is kept out of
        // the critical and once marks and out of the ordinary manifest list.
        self->self = true;
    }
    // One counter per glob, so that a glob matching no file can be named in a warning.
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
            warnings.Say("'" + korv::EscapeControls(e.rel) +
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
        // Both values are compared as signed, as the launcher reads them. After a previous
        // "FFFFFFFFFFFFFFFF", which is -1, any positive timestamp counts as greater.
        if (static_cast<int64_t>(timestampValue) <= static_cast<int64_t>(*previous)) {
            warnings.Say("timestamp " + timestamp + " is not greater than the previous " +
                         "files.xml's; launchers that completed that one will not run a "
                         "full check");
        }
    }

    // The server folder.
    if (!fs::create_directories(serverDir, ec) && ec) {
        ThrowCannot("create folder", korv::PathToUtf8(serverDir), ec.value());
    }
    // Taken once the folder exists and before anything inside it is created or written. The lock
    // is held for the rest of Publish.
    const DirectoryLock lock(serverDir, warnings);
    for (const std::string& folder : folders) {
        const fs::path path = serverDir / korv::PathFromUtf8(folder);
        if (!fs::create_directories(path, ec) && ec) {
            ThrowCannot("create folder", korv::PathToUtf8(path), ec.value());
        }
    }

    // Reuse what the previous publish made for unchanged files.
    const fs::path cachePath = serverDir / kCacheName;
    // The cache is read even under --force, so stale .bz2 files from the last publish can still be
    // found and removed.
    const std::map<std::string, CacheEntry> cache = ReadCache(cachePath, warnings);
    // --force compresses everything anew but still knows what the last publish made.
    const bool reuse = !options.force;
    std::vector<Entry*> jobs;
    PublishSummary summary;
    for (Entry& e : entries) {
        const auto hit = cache.find(e.rel);
        korv::FileStatus st;
        // A file is reused only when the cache has its rel with the same size and modification
        // time, and its .bz2 is still a regular file of the cached compressed size. Any other
        // case, including a missing or replaced .bz2, puts it back in jobs.
        if (reuse && hit != cache.end() && hit->second.size == e.size &&
            hit->second.mtimeNs == e.mtimeNs &&
            korv::StatusOf(OutputPath(serverDir, e.rel), st, false) &&
            st.kind == korv::FileStatus::Kind::Regular && st.size == hit->second.bz2Size) {
            e.md5 = hit->second.md5;
            e.bz2Size = hit->second.bz2Size;
            e.reused = true;
            ++summary.reused;
        } else {
            // jobs holds pointers into entries, so entries must not grow or shrink while they are
            // in use.
            jobs.push_back(&e);
        }
    }
    // Only the files in jobs are compressed. Reused entries already carry their md5 and compressed
    // size.
    CompressAll(clientDir, serverDir, jobs, options.threads, options.level, warnings);

    // Every .bz2 is on disk before the manifest that names them.
    korv::AtomicReplace(serverDir / kDownloadPhpName, EmbeddedDownloadPhp());
    // The sync makes every .bz2 and download.php durable before files.xml can refer to them.
    if (!korv::SyncFileSystem(korv::PathToUtf8(serverDir))) {
        ThrowCannot("sync", korv::PathToUtf8(serverDir), korv::SystemError::Last().code);
    }
    std::vector<const Entry*> listed;
    for (const Entry& e : entries) {
        if (!e.self) listed.push_back(&e);
    }
    // Sorted by the backslash form that files.xml shows, which can differ from the walk order.
    // Backslash sorts after "." while "/" came after the whole folder, so "a.txt" now comes before
    // "a\x".
    std::sort(listed.begin(), listed.end(), [](const Entry* a, const Entry* b) {
        return ManifestPath(a->rel) < ManifestPath(b->rel);
    });
    // The manifest is replaced in one step only now, so clients never see a files.xml naming a
    // .bz2 that is not yet complete.
    korv::AtomicReplace(serverDir / kManifestName, ManifestText(timestamp, self, listed));

    // What the previous publish made for files that are gone.
    std::set<std::string> current;
    for (const Entry& e : entries) current.insert(e.rel);
    // Only cached paths that are absent from this walk are considered, and only if their .bz2 is
    // still a regular file. A failed removal warns without stopping the publish.
    for (const auto& [rel, cached] : cache) {
        if (current.count(rel)) continue;
        const fs::path stale = OutputPath(serverDir, rel);
        korv::FileStatus st;
        if (!korv::StatusOf(stale, st, false) || st.kind != korv::FileStatus::Kind::Regular) {
            continue;
        }
        if (!korv::RemoveFile(stale)) {
            warnings.Say(
                CannotText("remove", korv::PathToUtf8(stale), korv::SystemError::Last().code));
            continue;
        }
        ++summary.removed;
        // Folders that only held it go too (rmdir leaves folders that are not empty).
        for (fs::path folder = korv::PathFromUtf8(rel).parent_path(); !folder.empty();
             folder = folder.parent_path()) {
            // Stops at the first folder that stays in place, since its parents then cannot be
            // empty either.
            if (!korv::RemoveEmptyDir(serverDir / folder)) break;
        }
    }

    std::vector<const Entry*> all;
    for (const Entry& e : entries) all.push_back(&e);
    // Written from every current entry after the removals, so the next publish compares against
    // exactly what exists now. Files that were removed are dropped from it.
    WriteCache(cachePath, all);

    summary.files = entries.size();
    // The totals cover reused and newly compressed files alike, the self entry included.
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
        options.clientDir = korv::PathFromUtf8(parsed.positional[0]);
        options.serverDir = korv::PathFromUtf8(parsed.positional[1]);
        if (parsed.Has("--timestamp")) {
            options.timestamp = parsed.Value("--timestamp");
            // An empty --timestamp is refused here. Otherwise Publish would take the empty string
            // as asking for the current time.
            if (options.timestamp.empty()) throw UsageError("--timestamp needs a value");
        }
        options.criticalGlobs = parsed.Values("--critical");
        options.onceGlobs = parsed.Values("--once");
        if (parsed.Has("--self")) {
            options.selfFile = parsed.Value("--self");
            // An empty --self is refused here for the same reason: Publish takes an empty selfFile
            // to mean no self entry.
            if (options.selfFile.empty()) throw UsageError("--self needs a file");
        }
        options.threads =
            static_cast<unsigned>(parsed.Number("--jobs", 0, 1, 1024, "a number from 1 to 1024"));
        options.force = parsed.Has("--force");
        options.warnings = &std::cerr;

        const PublishSummary s = Publish(options);
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", s.seconds);
        std::cout << "packsmith: published " << s.files << " file(s) to '"
                  << korv::PathToUtf8(options.serverDir) << "' in " << seconds << " s\n"
                  << "  source:     " << s.sourceBytes << " bytes (" << HumanBytes(s.sourceBytes)
                  << ")\n"
                  << "  compressed: " << s.compressedBytes << " bytes ("
                  << HumanBytes(s.compressedBytes) << ")\n"
                  << "  reused:     " << s.reused << ", compressed anew: " << s.files - s.reused
                  << ", stale .bz2 removed: " << s.removed << "\n";
        // Only printed when something was passed over; the warnings on the error stream name each
        // skipped file.
        if (s.skipped > 0) std::cout << "  skipped:    " << s.skipped << " (see the warnings)\n";
        return kExitOk;
    });
}

}  // namespace packsmith
