#pragma once
// The update job: one run that brings the client folder up to date with the
// update server, on its own thread, reporting to the window through its progress
// channel.

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "Units/BlockWriter.h"
#include "Units/Bzip.h"
#include "Units/Curl.h"
#include "Units/Md5.h"
#include "platform/Controls.h"
#include "platform/Text.h"
#include "platform/Thread.h"

namespace korv {

using TStringList = std::vector<UnicodeString>;

// One manifest entry.
struct File {
    bool critical = false;
    bool once = false;
    UnicodeString path;
    Digest hash{};
    int64_t size = 0;

    File() = default;
    // Raises EHashError when the hash text is not 32 hexadecimal digits.
    File(bool critical, bool once, UnicodeString path, std::string_view hashText, int64_t size);
    static File EndMarker();
};

class EHashError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct DownloadSettings {
    UnicodeString serverAddress;
    UnicodeString gameExecutable;
    bool backup = false;
    bool fullCheck = false;
    ILabel* statusLabel = nullptr;
    ILabel* amountLabel = nullptr;
    ILabel* speedLabel = nullptr;
    IProgressBar* fileBar = nullptr;
    IProgressBar* totalBar = nullptr;
    IButton* startButton = nullptr;
    IButton* fullCheckButton = nullptr;
    const TStringList* statusTexts = nullptr;
    bool skipPeerVerification = false;
    bool skipHostVerification = false;
};

// Where the state file lies: the launcher's folder (ending with "/"), the folder
// part of the game executable, "data.dat".
UnicodeString StateFilePath(const UnicodeString& launcherFolder,
                            const UnicodeString& gameExecutable);

// A manifest timestamp: hexadecimal digits, signed 64-bit. Raises EConvertError.
int64_t ParseTimestamp(std::string_view digits);

// The batch list as one bzip2 stream (block size 9).
std::string CompressList(std::string_view list);
// serverAddress + the path ("\" as "/", percent-encoded, "/" kept) + ".bz2".
std::string SingleFileUrl(const UnicodeString& serverAddress, const UnicodeString& path,
                          const CurlEasy& handle);

// Names the unit in internal-error reports.
inline constexpr char kUnit[] = "Units\\DownloaderThread";

// Status indexes the engine sets.
enum StatusIndex : int {
    stChecking = 1,
    stFailed = 3,
    stDownloading = 4,  // shown as -4 with a path
    stMayStart = 6,
    stUpToDate = 7,
    stDownloadingList = 8,
};

// The English text that replaces the list's text 3 when a transfer fails.
inline constexpr char16_t kCouldNotUpdate[] = u"Could not update files";

// The first language's rows as the default skin's string table holds them: the
// font row, then status texts 1 to 10.
TStringList DefaultStatusTexts();

// Status text |index| of the list, joined with the path for a negative index: a
// text holding "%s" takes the path there, any other text is followed by it.
// Raises EStringListError for a row the list does not have.
UnicodeString ComposeStatus(const TStringList& texts, int index, const UnicodeString& path);

template <class T>
struct Marked {
    T value{};
    bool changed = false;
    void Set(T v) {
        value = std::move(v);
        changed = true;
    }
};

struct StatusValue {
    int index = 0;
    UnicodeString path;
    std::optional<UnicodeString> text;  // given in place of the list's text
};

struct ProgressChannel {
    Marked<int64_t> filePosition, fileMax, totalPosition, totalMax;
    Marked<StatusValue> status;
    Marked<UnicodeString> amount, speed;
};

// The manifest's raw "self" entry.
struct SelfEntry {
    std::string path;  // UTF-8 bytes as the manifest gives them
    std::string hash;
    int64_t size = 0;
};

class TDownloaderThread : public TThread {
  public:
    // Ends the process with exit code 1 when the address does not end with "/".
    TDownloaderThread(const DownloadSettings& settings, bool createSuspended, ITaskbar*& taskbar,
                      int64_t& storedTimestamp);
    ~TDownloaderThread() override;

    // --- progress channel (job thread) ---
    void SetFilePosition(int64_t v) { channel_.filePosition.Set(v); }
    void SetFileMax(int64_t v) { channel_.fileMax.Set(v); }
    void SetTotalPosition(int64_t v) { channel_.totalPosition.Set(v); }
    void SetTotalMax(int64_t v) { channel_.totalMax.Set(v); }
    void SetStatus(int index, const UnicodeString& path = {});
    void SetStatusText(int index, const UnicodeString& text);
    void ClearStatusText();
    void SetAmount(const UnicodeString& text) { channel_.amount.Set(text); }
    void SetSpeed(const UnicodeString& text) { channel_.speed.Set(text); }
    // Synchronous calls into the UI thread.
    void ApplyChannel();
    void ApplyButtons();
    void ShowLabels(bool visible);

    // --- bounded conversions for paths ---
    static UnicodeString Utf8ToText(std::string_view bytes);
    static std::string TextToUtf8(std::u16string_view text);

    // --- stages, each on the job thread ---
    enum class ManifestResult { Ok, Unusable, Replaced, SelfUpdateFailed };
    ManifestResult ManifestStage();
    void VerifyFiles(std::vector<File>& entries, bool fullMode);
    void PutLargeFirst(std::vector<File>& entries);
    bool CreateFolders(const std::vector<File>& entries);
    bool DownloadFiles(std::vector<File>& entries);

    // --- transfer callbacks ---
    static size_t DecodeCallback(char* data, size_t size, size_t count, void* job);
    static size_t HeaderCallback(char* data, size_t size, size_t count, void* job);
    static size_t ManifestWriteCallback(char* data, size_t size, size_t count, void* job);
    void ProgressStep(size_t n);

    // --- what tests and the tools read or prepare ---
    const DownloadSettings& Settings() const { return settings_; }
    std::vector<File>& Entries() { return entries_; }
    size_t CurrentEntry() const { return current_; }
    void SetCurrentEntry(size_t i) { current_ = i; }
    int64_t ReceivedCount() const { return received_; }
    void SetReceivedCount(int64_t v) { received_ = v; }
    int64_t PlannedTotal() const { return plannedTotal_; }
    void SetPlannedTotal(int64_t v) { plannedTotal_ = v; }
    bool DigestMismatch() const { return digestMismatch_; }
    int LastResult() const { return lastResult_; }
    int64_t ManifestTimestamp() const { return manifestTimestamp_; }
    std::string& ManifestText() { return manifestText_; }
    void StartSpeedWindow();
    // Closes an output file left open by a transfer that ended mid-stream.
    void CloseOutput();

    // The folder the launcher lives in (ending with "/"), and its file name: the
    // running executable's for the launcher; a headless run names the client
    // folder and no launcher file.
    virtual UnicodeString LauncherFolder() const;
    virtual UnicodeString LauncherName() const;

  protected:
    void Execute() override;
    // The self-update stage; the launcher replaces itself here. Returns Ok when
    // the running launcher is up to date.
    virtual ManifestResult SelfUpdateStage(const SelfEntry& self);
    // Status 3 with the English text, applied.
    void FailTransfer();

  private:
    void RunStages();
    void EndStage();
    bool ReadEntries(void* firstEntryNode);
    size_t Decode(const char* data, size_t n);
    bool OpenOutput(const File& entry, bool firstOfStage);
    void RethrowCallbackError();
    void WriteStateFile();

    DownloadSettings settings_;
    ITaskbar*& taskbar_;
    int64_t& storedTimestamp_;
    bool buttonsEnabled_ = false;
    std::string url_;
    std::string manifestText_;
    int64_t manifestTimestamp_ = 0;
    std::vector<File> entries_;
    size_t current_ = 0;
    int file_ = -1;
    int lastResult_ = 0;
    bool digestMismatch_ = false;
    int64_t received_ = 0;
    int64_t plannedTotal_ = 0;
    int64_t counterFrequency_ = 1;
    int64_t speedStart_ = 0;
    int64_t now_ = 0;
    int64_t speedSample_ = 0;
    int64_t lastApply_ = 0;  // when ProgressStep last applied the channel
    ProgressChannel channel_;
    std::unique_ptr<CurlEasy> curl_;
    BzDecompressor stream_;
    BlockWriter writer_;
    size_t blockUsed_ = 0;  // decoded bytes in writer_.Block() not yet handed over
    std::exception_ptr callbackError_;
    bool curlInitialised_ = false;
    // The document is parsed in ManifestStage and released with the entries.
    struct Document;
    std::shared_ptr<Document> document_;  // shared_ptr: pugixml stays in one unit
};

}  // namespace korv
