// Texts and languages: the string table's blocks, the fonts they name, the
// labels' text drawn with GDI, and the language pictures of the job buttons.
#include "winui/Win32.h"
// windows.h first: the headers below need it.

#include <algorithm>
#include <optional>

#include "platform/Dialogs.h"
#include "platform/Process.h"
#include "platform/win32/MemoryFonts.h"
#include "skincore/LanguageTexts.h"
#include "winui/Dpi.h"
#include "winui/MainWnd.h"

namespace korv {

namespace {

[[noreturn]] void FontFailure(const char16_t* caption) {
    MessageBox(u"Failure", caption, MB_ICONERROR);
    NormalExit(1);
}

std::wstring Wide(const UnicodeString& text) {
    return std::wstring(text.begin(), text.end());
}

// The caption cut in its middle to fit width: what failed first and the reason
// last both stay.
std::wstring ElidedMiddle(HDC dc, const std::wstring& text, int width) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    if (size.cx <= width) return text;
    const std::wstring ellipsis = L"\x2026";
    for (size_t keep = text.size(); keep-- > 0;) {
        const size_t head = (keep + 1) / 2;
        const size_t tail = keep - head;
        const std::wstring shown =
            text.substr(0, head) + ellipsis + text.substr(text.size() - tail);
        GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &size);
        if (size.cx <= width) return shown;
    }
    return ellipsis;
}

}  // namespace

void TMainForm::RegisterFonts() {
    const ResourceArchive& archive = Environment().Archive();
    for (const UnicodeString& row : FontRows(archive)) {
        const UnicodeString name = FontResourceName(row);
        const auto bytes = name.empty() ? std::nullopt : archive.Find(RT_RCDATA, name);
        if (!bytes) FontFailure(u"FindResource");
        const std::optional<std::u16string> family =
            win32::AddFontFromMemory(bytes->data(), bytes->size());
        if (!family) FontFailure(u"AddFontMemResourceEx");
        // The table's face name stands for the embedded font: the system may
        // have a font of its own under that name, which GDI would pick.
        const UnicodeString face = FaceName(row);
        if (!family->empty() && !face.empty() && *family != face) {
            families_.emplace_back(face, *family);
        }
    }
}

UnicodeString TMainForm::FontFamily(const UnicodeString& face) const {
    for (const auto& [name, family] : families_) {
        if (name == face) return family;
    }
    return face;
}

void TMainForm::ApplyLanguage(const UnicodeString& suffix) {
    FTexts = LoadLanguage(Environment().Archive(), FLanguage);
    if (const auto caption = StatusCaption(FTexts, lblStatus->Tag(), suffix)) {
        lblStatus->SetCaption(*caption);
        const UnicodeString face = FTexts.empty() ? UnicodeString() : FaceName(FTexts.front());
        for (TLabel* label : {lblStatus, downloadStatus, speedStatus}) label->SetFaceName(face);
    }
    ApplyLanguagePictures(FPack, FLanguage, FullCheckBtn->Core(), StartBtn->Core());
}

void TMainForm::SwitchLanguage(const TImgBtn* button) {
    const auto suffix =
        SwitchSuffix(button->TagValue(), FLanguage, lblStatus->Tag(), lblStatus->Caption(), FTexts);
    if (!suffix) return;
    FLanguage = button->TagValue();
    ApplyLanguage(*suffix);
}

void TMainForm::engBtnClick() {
    SwitchLanguage(engBtn);
}

void TMainForm::secondlangBtnClick() {
    SwitchLanguage(secondlangBtn);
}

HFONT TMainForm::LabelFont(const TLabel& label) {
    const UnicodeString family =
        FontFamily(label.FaceName().empty() && label.Font().name ? Utf8ToUtf16(*label.Font().name)
                                                                 : label.FaceName());
    const auto found = std::find(fontFaces_.begin(), fontFaces_.end(), family);
    if (found != fontFaces_.end()) return fonts_[static_cast<size_t>(found - fontFaces_.begin())];
    const SkinFont& f = label.Font();
    // The form gives the characters' height in pixels at 96 dots per inch.
    const int height = f.height < 0 ? -MulDiv(-f.height, static_cast<int>(dpi_), kFormDpi)
                                    : MulDiv(f.height, static_cast<int>(dpi_), kFormDpi);
    HFONT font = CreateFontW(height, 0, 0, 0, f.bold ? FW_BOLD : FW_NORMAL, f.italic, f.underline,
                             f.strikeOut, DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                             CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, Wide(family).c_str());
    fonts_.push_back(font);
    fontFaces_.push_back(family);
    return font;
}

void TMainForm::DrawLabels(HDC dc) {
    SetBkMode(dc, TRANSPARENT);
    for (const auto& c : controls_) {
        const auto* label = dynamic_cast<const TLabel*>(c.get());
        if (!label || !label->IsVisible() || label->Caption().empty()) continue;
        const Rect b = label->Bounds();
        RECT r{Px(b.left), Px(b.top), Px(b.right), Px(b.bottom)};
        HGDIOBJ previous = SelectObject(dc, LabelFont(*label));
        SetTextColor(dc, label->Colour());
        std::wstring text = Wide(label->Caption());
        if (label->Elided()) text = ElidedMiddle(dc, text, r.right - r.left);
        // The form reads left to right whatever the caption's first letter;
        // Arabic still runs right to left inside the line.
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, previous);
    }
    GdiFlush();
}

}  // namespace korv
