#pragma once
// The form's text label: a caption on a transparent ground, the Tag the status
// index lives in, and the label interface the update job drives.

#include <QLabel>

#include "platform/Controls.h"

namespace korv {

class TLabel : public QLabel, public ILabel {
    Q_OBJECT

  public:
    explicit TLabel(QWidget* parent = nullptr);

    void SetCaption(const UnicodeString& caption) override;
    UnicodeString Caption() const override;
    void SetTag(int tag) override { tag_ = tag; }
    int Tag() const override { return tag_; }
    void SetVisible(bool visible) override { setVisible(visible); }
    bool Visible() const override { return !isHidden(); }
    void SetHint(const UnicodeString& hint) override;

    // A caption wider than the label loses its middle to "…": a failure's
    // cause names what failed first and the reason last, and both matter more
    // to a player than the detail between them.
    void SetElided(bool elided);
    // The text as the label draws it.
    QString ShownText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int tag_ = 0;
    bool elided_ = false;
};

}  // namespace korv
