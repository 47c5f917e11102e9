#pragma once
// The update job's controls for a terminal: one progress line redrawn in place
// on a terminal, plain lines (status changes only) when the output is a file or
// a pipe.

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "Units/DownloaderThread.h"
#include "platform/Controls.h"
#include "platform/Dialogs.h"

namespace packsmith {

class TerminalProgress;

class TermLabel : public korv::ILabel {
  public:
    TermLabel(TerminalProgress& owner, bool isStatus) : owner_(owner), isStatus_(isStatus) {}
    void SetCaption(const korv::UnicodeString& c) override;
    korv::UnicodeString Caption() const override { return caption_; }
    void SetTag(int t) override { tag_ = t; }
    int Tag() const override { return tag_; }
    void SetVisible(bool v) override { visible_ = v; }
    bool Visible() const override { return visible_; }

  private:
    TerminalProgress& owner_;
    bool isStatus_;
    korv::UnicodeString caption_;
    int tag_ = 1;
    bool visible_ = true;
};

class TermBar : public korv::IProgressBar {
  public:
    explicit TermBar(TerminalProgress& owner) : owner_(owner) {}
    void SetMax(int64_t m) override;
    int64_t Max() const override { return max_; }
    void SetPosition(int64_t p) override;
    int64_t Position() const override { return position_; }

  private:
    TerminalProgress& owner_;
    int64_t max_ = 100;
    int64_t position_ = 0;
};

class TermButton : public korv::IButton {
  public:
    void SetEnabled(bool e) override { enabled_ = e; }
    bool Enabled() const override { return enabled_; }

  private:
    bool enabled_ = false;
};

class TerminalProgress {
  public:
    explicit TerminalProgress(std::FILE* out);
    ~TerminalProgress();

    // Wires the controls into a job's settings.
    void Attach(korv::DownloadSettings& settings);
    // Called by the controls when something they show changed.
    void Changed(bool statusChanged);
    // Clears the progress line so that other output starts on a clean line.
    void ClearLine();
    bool Interactive() const { return tty_; }
    korv::UnicodeString StatusCaption() const { return status_.Caption(); }

  private:
    void Draw();

    std::FILE* out_;
    bool tty_;
    int64_t lastDraw_ = 0;
    std::atomic<bool> lineShown_{false};
    korv::UnicodeString lastStatusLine_;
    korv::TStringList texts_;
    TermLabel status_{*this, true};
    TermLabel amount_{*this, false};
    TermLabel speed_{*this, false};
    TermBar file_{*this};
    TermBar total_{*this};
    TermButton start_, fullCheck_;
};

// Boxes as "caption: text" on stderr, after clearing the progress line.
class TerminalMessageSink : public korv::ConsoleMessageSink {
  public:
    explicit TerminalMessageSink(TerminalProgress& progress) : progress_(progress) {}
    int Show(const korv::UnicodeString& text, const korv::UnicodeString& caption,
             unsigned flags) override;

  private:
    TerminalProgress& progress_;
};

}  // namespace packsmith
