#pragma once
// What the fuzz targets hand a job in place of the window: controls that keep
// their last value only. GoogleTest's support library is not linked: its fakes
// record every call and would grow for the whole run.

#include <thread>

#include "FuzzSupport.h"
#include "Units/DownloaderThread.h"
#include "platform/Controls.h"
#include "platform/Dispatcher.h"

namespace korv::fuzz {

class Label : public ILabel {
  public:
    void SetCaption(const UnicodeString& c) override { caption = c; }
    UnicodeString Caption() const override { return caption; }
    void SetTag(int t) override { tag = t; }
    int Tag() const override { return tag; }
    void SetVisible(bool v) override { visible = v; }
    bool Visible() const override { return visible; }

    UnicodeString caption;
    int tag = 1;
    bool visible = true;
};

class Bar : public IProgressBar {
  public:
    void SetMax(int64_t m) override { max = m; }
    int64_t Max() const override { return max; }
    void SetPosition(int64_t p) override { position = p; }
    int64_t Position() const override { return position; }

    int64_t max = 100;
    int64_t position = 0;
};

class Button : public IButton {
  public:
    void SetEnabled(bool e) override { enabled = e; }
    bool Enabled() const override { return enabled; }
    bool enabled = false;
};

struct Window {
    Label status, amount, speed;
    Bar fileBar, totalBar;
    Button start, fullCheck;
    TStringList texts = DefaultStatusTexts();
    ITaskbar* taskbar = nullptr;
    int64_t storedTimestamp = 0;

    DownloadSettings Settings() {
        // The job runs on the calling thread: its Synchronize calls must run at
        // once instead of waiting for an event loop.
        Dispatcher::Instance().SetUiThread(std::this_thread::get_id());
        DownloadSettings s;
        s.serverAddress = u"http://127.0.0.1:1/";
        s.gameExecutable = u"game.exe";
        s.statusLabel = &status;
        s.amountLabel = &amount;
        s.speedLabel = &speed;
        s.fileBar = &fileBar;
        s.totalBar = &totalBar;
        s.startButton = &start;
        s.fullCheckButton = &fullCheck;
        s.statusTexts = &texts;
        return s;
    }
};

}  // namespace korv::fuzz
