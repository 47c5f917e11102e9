#pragma once
// The job's view of the window: the controls and texts it reports to, and the
// progress channel whose changed values are applied to them on the UI thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Controls.h"
#include "platform/Text.h"

namespace korv {

using TStringList = std::vector<UnicodeString>;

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

// The speed line while the job waits to retry: row 11 of the list, or this
// English text where a skin's table lacks the row.
inline constexpr size_t kWaitingRow = 11;
inline constexpr char16_t kWaitingText[] = u"Waiting to retry";

// The first language's rows as the default skin's string table holds them: the
// font row, then status texts 1 to 10.
TStringList DefaultStatusTexts();

// Status text |index| of the list, joined with the path for a negative index: a
// text holding "%s" takes the path there, any other text is followed by it.
// Raises EStringListError for a row the list does not have.
UnicodeString ComposeStatus(const TStringList& texts, int index, const UnicodeString& path);

// The window's controls as the job sees them; touched on the UI thread only.
struct JobView {
    ILabel* statusLabel = nullptr;
    ILabel* amountLabel = nullptr;
    ILabel* speedLabel = nullptr;
    IProgressBar* fileBar = nullptr;
    IProgressBar* totalBar = nullptr;
    IButton* startButton = nullptr;
    IButton* fullCheckButton = nullptr;
    const TStringList* statusTexts = nullptr;
    ITaskbar* const* taskbar = nullptr;  // the window's slot; may hold nothing
};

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

    // On the UI thread: every changed value to its control, in the window's
    // order (a bar's position before its maximum), clearing the marks.
    void ApplyTo(const JobView& view);
};

}  // namespace korv
