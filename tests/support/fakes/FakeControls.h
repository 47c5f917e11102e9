#pragma once
// Recording stand-ins for the window's controls, and a job harness that wires
// them into DownloadSettings the way the window does.

#include <memory>
#include <string>
#include <vector>

#include "Units/DownloaderThread.h"
#include "platform/Controls.h"
#include "platform/Dialogs.h"

namespace korv::test {

class FakeLabel : public ILabel {
  public:
    void SetCaption(const UnicodeString& c) override {
        caption = c;
        captions.push_back(c);
    }
    UnicodeString Caption() const override { return caption; }
    void SetTag(int t) override { tag = t; }
    int Tag() const override { return tag; }
    void SetVisible(bool v) override { visible = v; }
    bool Visible() const override { return visible; }

    UnicodeString caption;
    std::vector<UnicodeString> captions;
    int tag = 1;
    bool visible = true;
};

class FakeBar : public IProgressBar {
  public:
    void SetMax(int64_t m) override {
        max = m;
        log.push_back("max=" + std::to_string(m));
    }
    int64_t Max() const override { return max; }
    void SetPosition(int64_t p) override {
        position = p;
        log.push_back("pos=" + std::to_string(p));
    }
    int64_t Position() const override { return position; }

    int64_t max = 100;
    int64_t position = 0;
    std::vector<std::string> log;
};

class FakeButton : public IButton {
  public:
    void SetEnabled(bool e) override { enabled = e; }
    bool Enabled() const override { return enabled; }
    bool enabled = false;
};

class FakeTaskbar : public ITaskbar {
  public:
    void SetProgressState(TaskbarState s) override { states.push_back(s); }
    void SetProgressValue(uint64_t completed, uint64_t total) override {
        values.emplace_back(completed, total);
    }
    std::vector<TaskbarState> states;
    std::vector<std::pair<uint64_t, uint64_t>> values;
};

// The first language's status texts, as the window's string table holds them.
TStringList EnglishStatusTexts();
// The second language's texts (they take the path at "%s").
TStringList SecondStatusTexts();

// Everything a job needs from the window, plus a recording message sink that is
// installed for the harness's lifetime.
struct JobHarness {
    JobHarness();
    ~JobHarness();
    DownloadSettings Settings(const std::string& serverAddress);
    // A job on folder (absolute): the launcher's name there is "Launcher".
    JobEnvironment Environment(const std::string& folder) const;
    // Runs a whole job on its thread while this (UI) thread serves its calls;
    // returns its failure cause, and keeps its outcome and failure.
    std::string RunJob(const DownloadSettings& settings, const std::string& folder);
    std::string RunJob(const DownloadSettings& settings, const JobEnvironment& env);

    FakeLabel status, amount, speed;
    FakeBar fileBar, totalBar;
    FakeButton start, fullCheck;
    TStringList texts = EnglishStatusTexts();
    ITaskbar* taskbar = nullptr;
    int64_t storedTimestamp = 0;
    JobOutcome outcome = JobOutcome::Failed;  // the last job's
    std::optional<Failure> failure;           // the last job's
    std::shared_ptr<RecordingMessageSink> messages = std::make_shared<RecordingMessageSink>();

  private:
    std::shared_ptr<MessageSink> previousSink_;
};

}  // namespace korv::test
