// The Win32 launcher window built from the launcher's own skin, without being
// shown: its pixels, its shape, its drag areas and its fonts against what the
// skin core computes, at 96 and at 192 dots per inch.
#include "winui/Win32.h"
// windows.h first: the headers below need it.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/FirstPaint.h"
#include "platform/ResourceArchive.h"
#include "platform/win32/WicPng.h"
#include "skincore/ButtonCore.h"
#include "skincore/ForegroundRegion.h"
#include "skincore/PngPack.h"
#include "skincore/WindowCommands.h"
#include "winui/Bitmaps.h"
#include "winui/MainWnd.h"
#include "winui/Wine.h"

namespace korv {
namespace {

const ResourceArchive& LauncherArchive() {
    static const ResourceArchive archive{std::filesystem::path(KORV_LAUNCHER)};
    return archive;
}

// What the window asked of the outside world.
struct Requests {
    std::vector<int> exits;
    std::vector<std::string> addresses;
    std::vector<std::string> games;
};

// Both windows as the launcher makes them, hidden, at a given scale.
class LauncherWindow {
  public:
    explicit LauncherWindow(unsigned dpi, std::shared_ptr<Requests> requests = nullptr) {
        win32::InstallWicPngDecoder();
        auto env = std::make_shared<WindowEnvironment>();
        if (requests) {
            env->exitProcess = [requests](int code) { requests->exits.push_back(code); };
            env->openUrl = [requests](const std::string& url) {
                requests->addresses.push_back(url);
            };
            env->startGame = [requests](const std::string& path, std::string&) {
                requests->games.push_back(path);
                return true;
            };
        }
        env->archive = &LauncherArchive();
        env->windowOnly = true;
        env->dpi = dpi;
        if (!env->exitProcess) env->exitProcess = [](int) {};
        MainForm = new TMainForm(nullptr, env);
        MainForm->FormCreate();
        MainFormFG = new TMainForm(MainForm);
        MainFormFG->FormCreate();
    }
    ~LauncherWindow() {
        delete MainFormFG;
        delete MainForm;
    }
    TMainForm& Backdrop() { return *MainForm; }
    TMainForm& Foreground() { return *MainFormFG; }
};

Picture Background() {
    TPngPack pack;
    pack.Load(kImagePackResource, LauncherArchive());
    Picture picture;
    pack.GetImage(-1, picture);
    return picture;
}

SIZE WindowSize(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

// Whether the window's region covers exactly the mask's pixels.
bool RegionIs(HWND window, const Mask& mask) {
    HRGN applied = CreateRectRgn(0, 0, 0, 0);
    const bool got = GetWindowRgn(window, applied) != ERROR;
    HRGN expected = RegionFromRects(mask.Rects());
    const bool equal = got && expected && EqualRgn(applied, expected);
    DeleteObject(applied);
    if (expected) DeleteObject(expected);
    return equal;
}

// The region the foreground must have: the core's, less the pixels of the
// colour key where the key is done by the region.
Mask ExpectedRegion(TMainForm& fg) {
    Mask mask = fg.Region();
    if (!fg.KeyedByRegion()) return mask;
    const Picture painted = fg.ForegroundPixels();
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            if ((painted.At(x, y) & 0xFFFFFFu) == 0xFFFFFFu) mask.Set(x, y, false);
        }
    }
    return mask;
}

TEST(WinUiBitmaps, DibSectionHoldsThePictureByteForByte) {
    Picture picture(3, 2);
    picture.pixels = {0x80402010u, 0xFF000000u, 0x00FFFFFFu, 0x7F7F0000u, 0x01020304u, 0xFFFFFFFFu};
    const DibSection dib(picture);
    ASSERT_TRUE(dib.Valid());
    // BGRA in memory: what UpdateLayeredWindow blends with AC_SRC_ALPHA.
    const auto* bytes = reinterpret_cast<const unsigned char*>(dib.Bits());
    EXPECT_EQ(bytes[0], 0x10);
    EXPECT_EQ(bytes[1], 0x20);
    EXPECT_EQ(bytes[2], 0x40);
    EXPECT_EQ(bytes[3], 0x80);
    EXPECT_EQ(dib.ToPicture(), picture);
}

TEST(WinUiBitmaps, RegionRoundTripsTheMaskRectangles) {
    Mask mask(10, 6);
    mask.Fill(Rect{1, 1, 4, 5}, true);
    mask.Fill(Rect{6, 0, 9, 2}, true);
    mask.Set(2, 2, false);
    HRGN region = RegionFromRects(mask.Rects());
    ASSERT_NE(region, nullptr);
    Mask back(10, 6);
    for (const Rect& r : RegionRects(region)) back.Fill(r, true);
    DeleteObject(region);
    EXPECT_EQ(back, mask);
}

TEST(WinUiBitmaps, ScaledPictureRepeatsEachPixel) {
    Picture picture(2, 1);
    picture.pixels = {0xFF112233u, 0x80445566u};
    const Picture twice = ScaledPicture(picture, 2, 1);
    ASSERT_EQ(twice.width, 4);
    ASSERT_EQ(twice.height, 2);
    EXPECT_EQ(twice.At(0, 0), 0xFF112233u);
    EXPECT_EQ(twice.At(1, 1), 0xFF112233u);
    EXPECT_EQ(twice.At(2, 0), 0x80445566u);
    EXPECT_EQ(twice.At(3, 1), 0x80445566u);
}

class WinUiWindow : public ::testing::TestWithParam<unsigned> {};

TEST_P(WinUiWindow, BackdropShowsTheBackgroundAtTheMonitorScale) {
    const unsigned dpi = GetParam();
    LauncherWindow w(dpi);
    const Picture expected = ScaledPicture(Background(), static_cast<int>(dpi), 96);
    const SIZE size = WindowSize(w.Backdrop().Handle());
    EXPECT_EQ(size.cx, expected.width);
    EXPECT_EQ(size.cy, expected.height);
    // A layered window gets the premultiplied pixels; a window cut to the
    // picture's alpha shows the straight colours.
    EXPECT_EQ(w.Backdrop().BackdropPixels(),
              w.Backdrop().BackdropLayered() ? Premultiplied(expected) : Opaque(expected));
}

TEST_P(WinUiWindow, ForegroundRegionAndDragAreasAreTheCoreOnes) {
    const unsigned dpi = GetParam();
    const korv::Scale scale{static_cast<int>(dpi), 96};
    Mask plainRegion, plainDrag;
    {
        LauncherWindow plain(96);
        plainRegion = plain.Foreground().Region();
        plainDrag = plain.Foreground().DragMask();
    }
    LauncherWindow w(dpi);
    TMainForm& fg = w.Foreground();
    const SIZE size = WindowSize(fg.Handle());
    EXPECT_EQ(size.cx, MulDiv(fg.Form().clientWidth, static_cast<int>(dpi), 96));
    EXPECT_EQ(size.cy, MulDiv(fg.Form().clientHeight, static_cast<int>(dpi), 96));
    // The region and the drag mask at this scale are the form-size ones scaled.
    EXPECT_EQ(fg.Region(), Scaled(plainRegion, scale));
    EXPECT_EQ(fg.DragMask(), Scaled(plainDrag, scale));
    EXPECT_TRUE(RegionIs(fg.Handle(), ExpectedRegion(fg)));
    // The backdrop holds no controls and no region of the foreground.
    EXPECT_EQ(w.Backdrop().StartBtn, nullptr);
}

TEST(WinUiShape, TheBackgroundsSoftOutlineIsLeftToTheBackdrop) {
    // The news panel's rectangle lies in the foreground's shape over the
    // background's soft outline at the top right: there the foreground shows
    // the key colour, so the backdrop's own blend of those pixels shows, not
    // the picture blended over white (a light fringe).
    LauncherWindow w(96);
    const Picture background = Background();
    const Picture painted = w.Foreground().ForegroundPixels();
    const Rect panel{689, 8, 689 + 465, 8 + 17};
    int soft = 0;
    for (int y = panel.top; y < panel.bottom && y < background.height; ++y) {
        for (int x = panel.left; x < panel.right && x < background.width; ++x) {
            const uint32_t alpha = Alpha(background.At(x, y));
            if (alpha == 0 || alpha == 255) continue;
            ++soft;
            EXPECT_EQ(painted.At(x, y) & 0xFFFFFFu, 0xFFFFFFu) << x << "," << y;
        }
    }
    EXPECT_GT(soft, 0) << "the skin has no soft outline under the news panel";
}

TEST_P(WinUiWindow, HitTestDragsOnDragAreasOnly) {
    const unsigned dpi = GetParam();
    LauncherWindow w(dpi);
    TMainForm& fg = w.Foreground();
    auto centre = [&](const TControl& c) {
        const Rect b = c.Bounds();
        return POINT{MulDiv((b.left + b.right) / 2, static_cast<int>(dpi), 96),
                     MulDiv((b.top + b.bottom) / 2, static_cast<int>(dpi), 96)};
    };
    auto hit = [](TMainForm& form, POINT client) {
        POINT screen = client;
        ClientToScreen(form.Handle(), &screen);
        return SendMessageW(form.Handle(), WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
    };
    struct Case {
        const TControl* control;
        LRESULT answer;
    };
    const Case cases[] = {
        {fg.lblStatus, HTCAPTION},      {fg.downloadStatus, HTCAPTION}, {fg.speedStatus, HTCAPTION},
        {fg.total_progress, HTCAPTION}, {fg.StartBtn, HTCLIENT},        {fg.FullCheckBtn, HTCLIENT},
        {fg.CloseBtn, HTCLIENT},        {fg.WebsiteBtn, HTCLIENT},      {fg.Panel1, HTCLIENT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hit(fg, centre(*c.control)), c.answer) << c.control->Name();
    }
    // The backdrop drags from anywhere.
    EXPECT_EQ(hit(w.Backdrop(), POINT{5, 5}), HTCAPTION);
    EXPECT_EQ(hit(w.Backdrop(), centre(*fg.StartBtn)), HTCAPTION);
}

TEST_P(WinUiWindow, LabelsUseTheEmbeddedFontAtTheirRealSize) {
    const unsigned dpi = GetParam();
    LauncherWindow w(dpi);
    TMainForm& fg = w.Foreground();
    // The string table's face name stands for the embedded font's own family.
    const UnicodeString family = fg.FontFamily(fg.lblStatus->FaceName());
    EXPECT_EQ(family, u"DejaVu Sans");
    HFONT font = fg.LabelFont(*fg.lblStatus);
    ASSERT_NE(font, nullptr);
    LOGFONTW logical{};
    ASSERT_NE(GetObjectW(font, sizeof(logical), &logical), 0);
    EXPECT_EQ(logical.lfHeight, -MulDiv(13, static_cast<int>(dpi), 96));
    EXPECT_EQ(logical.lfWeight, FW_BOLD);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, font);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    SelectObject(dc, previous);
    DeleteDC(dc);
    EXPECT_EQ(std::wstring(face), L"DejaVu Sans");
}

TEST_P(WinUiWindow, ButtonsClickWhereTheyAreDrawn) {
    const unsigned dpi = GetParam();
    auto requests = std::make_shared<Requests>();
    LauncherWindow w(dpi, requests);
    TMainForm& fg = w.Foreground();
    auto at = [&](const TControl& c, int dx, int dy) {
        const Rect b = c.Bounds();
        return MAKELPARAM(MulDiv(b.left, static_cast<int>(dpi), 96) + dx,
                          MulDiv(b.top, static_cast<int>(dpi), 96) + dy);
    };
    auto click = [&](LPARAM down, LPARAM up) {
        SendMessageW(fg.Handle(), WM_MOUSEMOVE, 0, down);
        SendMessageW(fg.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, down);
        SendMessageW(fg.Handle(), WM_LBUTTONUP, 0, up);
    };
    // Pressed on the close button, released away from it: no click.
    click(at(*fg.CloseBtn, 2, 2), at(*fg.lblStatus, 2, 2));
    EXPECT_TRUE(requests->exits.empty());
    click(at(*fg.CloseBtn, 2, 2), at(*fg.CloseBtn, 3, 3));
    EXPECT_EQ(requests->exits, std::vector<int>{0});
    click(at(*fg.WebsiteBtn, 5, 5), at(*fg.WebsiteBtn, 5, 5));
    EXPECT_EQ(requests->addresses, std::vector<std::string>{std::string(WebsiteAddress())});
    // The Start button is disabled until a job ends.
    click(at(*fg.StartBtn, 10, 10), at(*fg.StartBtn, 10, 10));
    EXPECT_TRUE(requests->games.empty());
    fg.StartBtn->SetEnabled(true);
    click(at(*fg.StartBtn, 10, 10), at(*fg.StartBtn, 10, 10));
    EXPECT_EQ(requests->games.size(), 1u);
    // Starting the game closes the launcher.
    EXPECT_FALSE(IsWindow(w.Backdrop().Handle()));
}

TEST_P(WinUiWindow, ButtonShowsItsStatePictures) {
    const unsigned dpi = GetParam();
    auto requests = std::make_shared<Requests>();
    LauncherWindow w(dpi, requests);
    TMainForm& fg = w.Foreground();
    TImgBtn& button = *fg.WebsiteBtn;
    const Rect b = button.Bounds();
    const LPARAM over = MAKELPARAM(MulDiv(b.left, static_cast<int>(dpi), 96) + 4,
                                   MulDiv(b.top, static_cast<int>(dpi), 96) + 4);
    const LPARAM away = MAKELPARAM(MulDiv(fg.lblStatus->Bounds().left, static_cast<int>(dpi), 96),
                                   MulDiv(fg.lblStatus->Bounds().top, static_cast<int>(dpi), 96));
    struct Step {
        UINT message;
        LPARAM where;
        int state;
    };
    const Step steps[] = {
        {WM_MOUSEMOVE, over, ButtonCore::kStateOver},
        {WM_LBUTTONDOWN, over, ButtonCore::kStateDown},
        // A click shows the up picture until the pointer comes again.
        {WM_LBUTTONUP, over, ButtonCore::kStateUp},
        {WM_MOUSEMOVE, away, ButtonCore::kStateUp},
        {WM_MOUSEMOVE, over, ButtonCore::kStateOver},
    };
    for (const Step& step : steps) {
        SendMessageW(fg.Handle(), step.message, 0, step.where);
        EXPECT_EQ(button.Core().State(), step.state) << step.message;
    }
    EXPECT_EQ(requests->addresses.size(), 1u);
    // What shows in the window is the button's shown picture, scaled.
    const Picture painted = fg.ForegroundPixels();
    const Picture& shown = button.Shown();
    const int x = MulDiv(b.left, static_cast<int>(dpi), 96);
    const int y = MulDiv(b.top, static_cast<int>(dpi), 96);
    const uint32_t pixel = shown.At(shown.width / 2, shown.height / 2);
    if (Alpha(pixel) == 255) {
        EXPECT_EQ(painted.At(x + MulDiv(shown.width / 2, static_cast<int>(dpi), 96),
                             y + MulDiv(shown.height / 2, static_cast<int>(dpi), 96)) &
                      0xFFFFFFu,
                  pixel & 0xFFFFFFu);
    }
}

TEST(WinUiDrag, TheWindowsMoveTogetherByTheDragRules) {
    LauncherWindow w(96);
    HWND back = w.Backdrop().Handle();
    HWND fore = w.Foreground().Handle();
    auto place = [](HWND window) {
        RECT r{};
        GetWindowRect(window, &r);
        return POINT{r.left, r.top};
    };
    auto moveTo = [](HWND window, int x, int y) {
        SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    };
    struct Case {
        bool foregroundDrag;  // as the last press left it
        bool moveBackdrop;
        POINT to;
        POINT backdrop;
        POINT foreground;
    };
    const Case cases[] = {
        // The backdrop always carries the foreground.
        {false, true, {100, 50}, {100, 50}, {100, 50}},
        // A move of the foreground that the backdrop did not cause, without a
        // drag begun on its drag areas, carries nothing.
        {false, false, {130, 70}, {100, 50}, {130, 70}},
        // A drag begun on the foreground's drag areas carries the backdrop.
        {true, false, {160, 90}, {160, 90}, {160, 90}},
        {true, true, {20, 30}, {20, 30}, {20, 30}},
    };
    for (const Case& c : cases) {
        ForegroundDrag = c.foregroundDrag;
        moveTo(c.moveBackdrop ? back : fore, c.to.x, c.to.y);
        EXPECT_EQ(place(back).x, c.backdrop.x);
        EXPECT_EQ(place(back).y, c.backdrop.y);
        EXPECT_EQ(place(fore).x, c.foreground.x);
        EXPECT_EQ(place(fore).y, c.foreground.y);
    }
    ForegroundDrag = false;
}

TEST(WinUiDrag, UnderWineEitherWindowDragsBothItself) {
    if (!RunningUnderWine()) GTEST_SKIP() << "on Windows the system's move loop drags";
    LauncherWindow w(96);
    auto place = [](HWND window) {
        RECT r{};
        GetWindowRect(window, &r);
        return POINT{r.left, r.top};
    };
    // A press where the hit test said caption, then the pointer moves by
    // (dx, dy) in steps: both windows follow every step.
    auto drag = [&](TMainForm& form, POINT client, int dx, int dy) {
        const POINT start = place(form.Handle());
        POINT screen = client;
        ClientToScreen(form.Handle(), &screen);
        ASSERT_EQ(SendMessageW(form.Handle(), WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y)),
                  HTCAPTION);
        SendMessageW(form.Handle(), WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
        for (int step = 1; step <= 5; ++step) {
            const POINT now = place(form.Handle());
            const LPARAM at =
                MAKELPARAM(screen.x + dx * step / 5 - now.x, screen.y + dy * step / 5 - now.y);
            SendMessageW(form.Handle(), WM_MOUSEMOVE, MK_LBUTTON, at);
            const POINT expected{start.x + dx * step / 5, start.y + dy * step / 5};
            EXPECT_EQ(place(w.Backdrop().Handle()).x, expected.x) << step;
            EXPECT_EQ(place(w.Backdrop().Handle()).y, expected.y) << step;
            EXPECT_EQ(place(w.Foreground().Handle()).x, expected.x) << step;
            EXPECT_EQ(place(w.Foreground().Handle()).y, expected.y) << step;
        }
        SendMessageW(form.Handle(), WM_LBUTTONUP, 0, 0);
    };
    drag(w.Backdrop(), POINT{20, 20}, 50, 30);
    const Rect label = w.Foreground().lblStatus->Bounds();
    drag(w.Foreground(), POINT{label.left + 5, label.top + 5}, -40, 25);
    ForegroundDrag = false;
}

// Handles this thread's messages until is true, waiting for more at most
// rounds times.
template <typename Until>
bool PumpUntil(Until until, int rounds = 200) {
    for (int round = 0; round < rounds && !until(); ++round) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (!until()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    return until();
}

// The benchmarks' hook as the launcher wires it: each window tells the watch
// when its first paint has ended.
TEST(WinUiFirstPaint, ReportsOnceAfterBothWindowsFirstPaint) {
    LauncherWindow w(96);
    int reports = 0;
    long long reported = -1;
    FirstPaintWatch watch(std::chrono::steady_clock::now(), 2, [&](long long ms) {
        ++reports;
        reported = ms;
    });
    int backdropEnds = 0;
    int foregroundEnds = 0;
    w.Backdrop().OnFirstPaint([&] {
        ++backdropEnds;
        watch.Painted(&w.Backdrop());
    });
    w.Foreground().OnFirstPaint([&] {
        ++foregroundEnds;
        watch.Painted(&w.Foreground());
    });

    w.Backdrop().Show();
    ASSERT_TRUE(PumpUntil([&] { return backdropEnds > 0; })) << "the backdrop's first frame";
    EXPECT_EQ(foregroundEnds, 0) << "the foreground is hidden";
    EXPECT_EQ(reports, 0) << "one window of two has been painted";

    w.Foreground().Show();
    ASSERT_TRUE(PumpUntil([&] { return reports > 0; })) << "the foreground's first frame";
    EXPECT_EQ(reports, 1);
    EXPECT_GE(reported, 0);

    for (HWND window : {w.Backdrop().Handle(), w.Foreground().Handle()}) {
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    }
    PumpUntil([] { return false; }, 4);
    EXPECT_EQ(backdropEnds, 1) << "later paints end nothing";
    EXPECT_EQ(foregroundEnds, 1) << "later paints end nothing";
    EXPECT_EQ(reports, 1);
}

INSTANTIATE_TEST_SUITE_P(Dpi, WinUiWindow, ::testing::Values(96u, 192u));

}  // namespace
}  // namespace korv
