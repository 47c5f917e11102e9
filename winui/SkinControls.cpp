/*
 * Builds the foreground's control objects from the form's descriptions and connects their changes
 * to the window. MakeControl picks the class from the description's class name; each control keeps
 * its state in a skin-core type such as ButtonCore or ProgressComposer. Any change that alters
 * what a control paints calls Changed, which asks the owning TMainForm to mark its canvas stale
 * and invalidate the control's rectangle; a label's hint goes to the owner's tooltip instead.
 */
#include "winui/SkinControls.h"

#include "platform/FormFile.h"
#include "skincore/WindowCommands.h"
#include "winui/MainWnd.h"

namespace korv {

namespace {

const Picture& PictureOf(const SkinControl& d, const char* property) {
    // A missing picture yields this one empty static Picture, so the returned reference stays
    // valid after the call.
    static const Picture none;
    const Picture* p = d.FindPicture(property);
    return p ? *p : none;
}

}  // namespace

TControl::TControl(TMainForm& owner, const SkinControl& d)
    : owner_(owner),
      name_(d.name),
      className_(d.className),
      onClick_(d.onClick),
      bounds_(d.Bounds()),
      visible_(d.visible),
      tag_(d.tag) {}

void TControl::Changed() {
    owner_.ControlChanged(*this);
}

TImage::TImage(TMainForm& owner, const SkinControl& d)
    : TControl(owner, d), picture_(PictureOf(d, "Picture")), autoSize_(d.autoSize) {}

void TImage::SetPicture(const Picture& picture) {
    picture_ = picture;
    Changed();
}

Rect TImage::Bounds() const {
    // Without auto size, or with no picture, the form's stored bounds hold; otherwise the picture
    // sets the size, so a 300×200 picture at (10, 20) gives {10, 20, 310, 220}.
    if (!autoSize_ || picture_.Empty()) return bounds_;
    return Rect{bounds_.left, bounds_.top, bounds_.left + picture_.width,
                bounds_.top + picture_.height};
}

TImgBtn::TImgBtn(TMainForm& owner, const SkinControl& d) : TControl(owner, d) {
    core_.SetName(Utf8ToUtf16(d.name));
    core_.SetSize(d.width, d.height);
    core_.SetAutoSize(d.autoSize);
    core_.SetFramesCount(d.framesCount);
    // Only the properties the form file gives are set; the rest keep ButtonCore's defaults.
    if (d.interval) core_.SetInterval(*d.interval);
    if (const Picture* p = d.FindPicture("Picture")) core_.SetPicture(*p);
    if (const Picture* p = d.FindPicture("OverPict")) core_.SetOverPict(*p);
    if (const Picture* p = d.FindPicture("DownPict")) core_.SetDownPict(*p);
    if (const Picture* p = d.FindPicture("UpPict")) core_.SetUpPict(*p);
    if (const Picture* p = d.FindPicture("DisPict")) core_.SetDisPict(*p);
    core_.SetEnabled(d.enabled);
    // Taken before the change hook is installed so the hook's first comparison has a picture to
    // compare with.
    shown_ = core_.Shown();
    // The timer re-shows the state's picture at every tick; only a change of
    // what shows is repainted.
    core_.OnChanged([this] {
        if (core_.Shown() == shown_) return;
        shown_ = core_.Shown();
        Changed();
    });
}

void TImgBtn::SetEnabled(bool enabled) {
    core_.SetEnabled(enabled);
}

bool TImgBtn::Enabled() const {
    return core_.Enabled();
}

Rect TImgBtn::Bounds() const {
    // The size comes from the core, not from the description's width and height, so a picture that
    // sizes the button is followed.
    return Rect{bounds_.left, bounds_.top, bounds_.left + core_.Width(),
                bounds_.top + core_.Height()};
}

const Picture& TImgBtn::Shown() const {
    return core_.Shown();
}

void TImgBtn::Enter() {
    core_.Enter();
}

void TImgBtn::Leave() {
    core_.Leave();
}

void TImgBtn::Press() {
    core_.Press();
}

bool TImgBtn::Release(bool overButton) {
    return core_.Release(true, overButton);
}

void TImgBtn::Tick() {
    core_.Tick();
}

TALProgressBar::TALProgressBar(TMainForm& owner, const SkinControl& d) : TControl(owner, d) {
    composer_.SetSize(d.width, d.height);
    composer_.SetBackground(PictureOf(d, "Background"));
    composer_.SetBar(PictureOf(d, "Bar"));
    composer_.SetPeak(PictureOf(d, "Peak"));
    composer_.SetDecoration(PictureOf(d, "Decoration"));
    composer_.peakOffsetX = d.peakOffsetX;
    composer_.peakOffsetY = d.peakOffsetY;
    composer_.decorationOffsetX = d.decorationOffsetX;
    composer_.decorationOffsetY = d.decorationOffsetY;
    composer_.min = d.min;
    composer_.max = d.max;
    composer_.position = d.position;
    composer_.direction = d.direction;
    // The first picture is composed without Changed: the owner has no window to repaint yet.
    composed_ = composer_.Compose();
}

Rect TALProgressBar::Bounds() const {
    return Rect{bounds_.left, bounds_.top, bounds_.left + composer_.Width(),
                bounds_.top + composer_.Height()};
}

void TALProgressBar::SetMax(int64_t max) {
    // An unchanged maximum or position returns at once, without composing the picture again.
    if (composer_.max == max) return;
    composer_.max = max;
    Compose();
}

int64_t TALProgressBar::Max() const {
    return composer_.max;
}

void TALProgressBar::SetPosition(int64_t position) {
    if (composer_.position == position) return;
    composer_.position = position;
    Compose();
}

int64_t TALProgressBar::Position() const {
    return composer_.position;
}

void TALProgressBar::Compose() {
    Picture composed = composer_.Compose();
    // A new value that composes to the same picture as before repaints nothing.
    if (composed == composed_) return;
    composed_ = std::move(composed);
    Changed();
}

TLabel::TLabel(TMainForm& owner, const SkinControl& d)
    : TControl(owner, d),
      caption_(d.caption),
      font_(d.font),
      elided_(LabelLayoutFor(d.name).elideMiddle) {
    // The form's colour is 0xRRGGBB, while COLORREF keeps red in its low byte: 0xFF8000 becomes
    // RGB(255, 128, 0). No colour gives black.
    const uint32_t rgb = d.fontColour.value_or(0);
    colour_ = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    // With no font name in the form, the face stays empty.
    if (font_.name) face_ = Utf8ToUtf16(*font_.name);
}

void TLabel::SetCaption(const UnicodeString& caption) {
    if (caption_ == caption) return;
    caption_ = caption;
    Changed();
}

void TLabel::SetHint(const UnicodeString& hint) {
    if (hint_ == hint) return;
    hint_ = hint;
    // A hint changes only the tooltip, not the painted label, so it goes to HintChanged rather
    // than Changed.
    owner_.HintChanged(*this);
}

void TLabel::SetVisible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    Changed();
}

void TLabel::SetElided(bool elided) {
    // Unlike the other setters, this one repaints even when the value is unchanged.
    elided_ = elided;
    Changed();
}

void TLabel::SetFaceName(const UnicodeString& face) {
    if (face_ == face) return;
    face_ = face;
    Changed();
}

std::unique_ptr<TControl> MakeControl(TMainForm& owner, const SkinControl& d) {
    if (d.className == "TImage") return std::make_unique<TImage>(owner, d);
    if (d.className == "TImgBtn") return std::make_unique<TImgBtn>(owner, d);
    if (d.className == "TALProgressBar") return std::make_unique<TALProgressBar>(owner, d);
    if (d.className == "TLabel") return std::make_unique<TLabel>(owner, d);
    if (d.className == "TPanel") return std::make_unique<TPanel>(owner, d);
    // Any class name other than these five stops the form's loading with EFormError.
    throw EFormError("form: the class " + d.className + " is unknown");
}

}  // namespace korv
