/*
 * Supplies terminal versions of the job's label, bar and button controls. Each setter stores its
 * value and calls back into the owning TerminalProgress's Changed. When the output is not a
 * terminal, Changed only prints a new, non-empty status caption as its own line. On a terminal it
 * redraws one line in place, at most ten times a second but always for a new status. ClearLine
 * erases that line before other output; TerminalMessageSink and the destructor rely on it.
 */
#include "tools/packsmith/TerminalProgress.h"

#include <string>

#include "platform/Console.h"
#include "platform/Process.h"

namespace packsmith {

using korv::EscapeControls;
using korv::UnicodeString;

// Only the status label passes true, so amount and speed updates wait for the redraw throttle.
void TermLabel::SetCaption(const UnicodeString& c) {
    caption_ = c;
    owner_.Changed(isStatus_);
}

// Bar changes never count as a status change.
void TermBar::SetMax(int64_t m) {
    max_ = m;
    owner_.Changed(false);
}

void TermBar::SetPosition(int64_t p) {
    position_ = p;
    owner_.Changed(false);
}

TerminalProgress::TerminalProgress(std::FILE* out) : out_(out), tty_(korv::IsTerminal(out)) {
    texts_ = korv::DefaultStatusTexts();
}

// Erases a half-drawn line so whatever is printed after the job starts on a clean line.
TerminalProgress::~TerminalProgress() {
    ClearLine();
}

// Stores pointers to this object's members, so it must outlive any job that uses these settings.
void TerminalProgress::Attach(korv::DownloadSettings& s) {
    s.statusLabel = &status_;
    s.amountLabel = &amount_;
    s.speedLabel = &speed_;
    s.fileBar = &file_;
    s.totalBar = &total_;
    s.startButton = &start_;
    s.fullCheckButton = &fullCheck_;
    s.statusTexts = &texts_;
}

void TerminalProgress::ClearLine() {
    // lineShown_ makes a clear a no-op when nothing has been drawn since the last one.
    if (tty_ && lineShown_) {
        korv::WriteText(out_, "\r\033[K");
        std::fflush(out_);
        lineShown_ = false;
    }
}

void TerminalProgress::Changed(bool statusChanged) {
    if (!tty_) {
        // Plain lines for logs: one per new status, nothing in between.
        const UnicodeString line = status_.Caption();
        // The same caption arriving twice is printed once.
        if (statusChanged && !line.empty() && line != lastStatusLine_) {
            korv::WriteText(out_, EscapeControls(line) + "\n");
            std::fflush(out_);
            lastStatusLine_ = line;
        }
        return;
    }
    // Redraw at most ten times a second, but always for a new status.
    const int64_t now = korv::QueryPerformanceCounter();
    // A tenth of the counter's frequency is 100 ms; at 10,000,000 ticks a second that is 1,000,000
    // ticks.
    if (!statusChanged && now - lastDraw_ < korv::QueryPerformanceFrequency() / 10) return;
    lastDraw_ = now;
    Draw();
}

void TerminalProgress::Draw() {
    auto percent = [](const TermBar& bar) {
        // A zero or negative maximum shows 0%, and the result is capped at 100 when the position
        // passes the maximum.
        if (bar.Max() <= 0) return 0L;
        return static_cast<long>(std::min<int64_t>(100, bar.Position() * 100 / bar.Max()));
    };
    // File names in the status come from the server.
    std::string line = EscapeControls(status_.Caption());
    // Long captions keep their last 45 bytes behind "...", so the line stays at 48 bytes: a
    // 60-byte caption loses its first 15.
    if (line.size() > 48) line = "..." + line.substr(line.size() - 45);
    const long total = percent(total_);
    // Each cell is 5%: 47% gives 9 '#' and 11 '.'.
    const int filled = static_cast<int>(total / 5);
    line += "  [" + std::string(filled, '#') + std::string(20 - filled, '.') + "] " +
            std::to_string(total) + "%";
    if (amount_.Visible() && !amount_.Caption().empty()) {
        line += "  " + EscapeControls(amount_.Caption());
    }
    if (speed_.Visible() && !speed_.Caption().empty()) {
        line += "  " + EscapeControls(speed_.Caption());
    }
    // No newline is written, so the next draw overwrites this line.
    korv::WriteText(out_, "\r\033[K" + line);
    std::fflush(out_);
    lineShown_ = true;
}

int TerminalMessageSink::Show(const UnicodeString& text, const UnicodeString& caption,
                              unsigned flags) {
    // Without this, the message would be printed after the progress text on the same line.
    progress_.ClearLine();
    return ConsoleMessageSink::Show(text, caption, flags);
}

}  // namespace packsmith
