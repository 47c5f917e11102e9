#pragma once
// The form's controls on the foreground window: plain objects that keep their
// state in the skin core's types and ask the window to repaint them. The update
// job drives them through the engine's control interfaces, on the UI thread.

#include "winui/Win32.h"
// windows.h first: the headers below need it.

#include <memory>
#include <string>

#include "platform/Controls.h"
#include "skincore/ButtonCore.h"
#include "skincore/ProgressComposer.h"
#include "skincore/SkinForm.h"

namespace korv {

class TMainForm;

// What every control of the form has.
class TControl {
  public:
    TControl(TMainForm& owner, const SkinControl& description);
    virtual ~TControl() = default;

    const std::string& Name() const { return name_; }
    const std::string& ClassName() const { return className_; }
    const std::string& OnClick() const { return onClick_; }
    // Bounds in form units (96 dots per inch).
    virtual Rect Bounds() const { return bounds_; }
    bool IsVisible() const { return visible_; }
    int TagValue() const { return tag_; }

  protected:
    void Changed();

    TMainForm& owner_;
    std::string name_;
    std::string className_;
    std::string onClick_;
    Rect bounds_;
    bool visible_ = true;
    int tag_ = 0;
};

class TImage : public TControl {
  public:
    TImage(TMainForm& owner, const SkinControl& description);
    void SetPicture(const Picture& picture);
    const Picture& GetPicture() const { return picture_; }
    Rect Bounds() const override;

  private:
    Picture picture_;
    bool autoSize_ = false;
};

class TImgBtn : public TControl, public IButton {
  public:
    TImgBtn(TMainForm& owner, const SkinControl& description);

    void SetEnabled(bool enabled) override;
    bool Enabled() const override;
    Rect Bounds() const override;

    ButtonCore& Core() { return core_; }
    const ButtonCore& Core() const { return core_; }
    const Picture& Shown() const;
    // The pointer came, went, pressed and released; true when the release
    // clicked the button.
    void Enter();
    void Leave();
    void Press();
    bool Release(bool overButton);
    void Tick();

  private:
    ButtonCore core_;
    Picture shown_;  // as last painted
};

class TALProgressBar : public TControl, public IProgressBar {
  public:
    TALProgressBar(TMainForm& owner, const SkinControl& description);

    void SetMax(int64_t max) override;
    int64_t Max() const override;
    void SetPosition(int64_t position) override;
    int64_t Position() const override;

    Rect Bounds() const override;
    const ProgressComposer& Composer() const { return composer_; }
    const Picture& Composed() const { return composed_; }

  private:
    void Compose();

    ProgressComposer composer_;
    Picture composed_;
};

class TLabel : public TControl, public ILabel {
  public:
    TLabel(TMainForm& owner, const SkinControl& description);

    void SetCaption(const UnicodeString& caption) override;
    UnicodeString Caption() const override { return caption_; }
    void SetTag(int tag) override { tag_ = tag; }
    int Tag() const override { return tag_; }
    void SetVisible(bool visible) override;
    bool Visible() const override { return visible_; }
    void SetHint(const UnicodeString& hint) override;
    const UnicodeString& Hint() const { return hint_; }

    // A caption wider than the label loses its middle to "…": a failure's
    // cause names what failed first and the reason last.
    void SetElided(bool elided);
    bool Elided() const { return elided_; }
    void SetFaceName(const UnicodeString& face);
    const UnicodeString& FaceName() const { return face_; }
    const SkinFont& Font() const { return font_; }
    COLORREF Colour() const { return colour_; }

  private:
    UnicodeString caption_;
    UnicodeString hint_;
    UnicodeString face_;
    SkinFont font_;
    COLORREF colour_ = RGB(0, 0, 0);
    bool elided_ = false;
};

// The news panel's place holder: a rectangle in the region, nothing drawn.
class TPanel : public TControl {
  public:
    using TControl::TControl;
};

std::unique_ptr<TControl> MakeControl(TMainForm& owner, const SkinControl& description);

}  // namespace korv
