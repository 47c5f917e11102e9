/*
 * Reads language blocks and font rows from the string table, and works out the status caption and
 * the part of it that a switch of language keeps. SwitchSuffix relies on VariablePart to recover
 * what ComposeStatus joined in. ApplyLanguagePictures loads a language's job-button pictures from
 * the pack.
 */
#include "LanguageTexts.h"

#include "Units/ProgressChannel.h"
#include "skincore/ButtonCore.h"
#include "skincore/PngPack.h"

namespace korv {

UnicodeString FaceName(const UnicodeString& row) {
    // For "res|Face", FaceName gives "Face" and FontResourceName gives "res"; a later "|" stays in
    // the face name.
    const auto bar = row.find(u'|');
    return bar == UnicodeString::npos ? row : row.substr(bar + 1);
}

UnicodeString FontResourceName(const UnicodeString& row) {
    const auto bar = row.find(u'|');
    return bar == UnicodeString::npos ? UnicodeString() : row.substr(0, bar);
}

std::vector<UnicodeString> FontRows(const ResourceArchive& archive) {
    std::vector<UnicodeString> rows;
    // Only row 0 of each block is read, stepping by kLanguageStep; the first block with an empty
    // font row ends the list.
    for (unsigned base = 0;; base += kLanguageStep) {
        UnicodeString row = archive.LoadStr(base);
        if (row.empty()) break;
        rows.push_back(std::move(row));
    }
    return rows;
}

TStringList LoadLanguage(const ResourceArchive& archive, int base) {
    TStringList texts;
    for (int number = base;; ++number) {
        UnicodeString row = archive.LoadStr(static_cast<unsigned>(number));
        if (row.empty()) break;
        texts.push_back(std::move(row));
    }
    return texts;
}

std::optional<UnicodeString> StatusCaption(const TStringList& texts, int tag,
                                           const UnicodeString& suffix) {
    if (tag == 0) return std::nullopt;
    // The engine's joining rule, so both languages give the same result.
    return ComposeStatus(texts, tag, tag < 0 ? suffix : UnicodeString());
}

UnicodeString VariablePart(const UnicodeString& caption, const UnicodeString& text) {
    // With text "Copying %s now" and caption "Copying a.txt now", before is "Copying ", after is "
    // now" and the result is "a.txt". Without "%s", after is empty and the result is whatever
    // follows text.
    const auto at = text.find(u"%s");
    const UnicodeString before = at == UnicodeString::npos ? text : text.substr(0, at);
    const UnicodeString after = at == UnicodeString::npos ? UnicodeString() : text.substr(at + 2);
    // Checked first so that the subtractions below cannot wrap.
    if (caption.size() < before.size() + after.size()) return {};
    if (caption.compare(0, before.size(), before) != 0) return {};
    if (caption.compare(caption.size() - after.size(), after.size(), after) != 0) return {};
    return caption.substr(before.size(), caption.size() - before.size() - after.size());
}

std::optional<UnicodeString> SwitchSuffix(int buttonTag, int language, int statusTag,
                                          const UnicodeString& caption, const TStringList& texts) {
    if (buttonTag == language) return std::nullopt;
    if (statusTag >= 0) return UnicodeString();
    // Negated in 64 bits so that the most negative int still gives a row, which is then
    // bounds-checked.
    const size_t row = static_cast<size_t>(-static_cast<int64_t>(statusTag));
    if (row >= texts.size()) return UnicodeString();
    return VariablePart(caption, texts[row]);
}

void ApplyLanguagePictures(const TPngPack& pack, int base, ButtonCore& fullCheck,
                           ButtonCore& start) {
    Picture png;
    for (ButtonCore* button : {&fullCheck, &start}) {
        const int first = base + (button == &fullCheck ? kFullCheckPictures : kStartPictures);
        pack.GetImage(first, png);
        button->DisPict = png;
        if (!button->Enabled()) button->SetPicture(png);
        pack.GetImage(first + 1, png);
        button->UpPict = png;
        button->DownPict = png;
        if (button->Enabled()) button->SetPicture(png);
        pack.GetImage(first + 2, png);
        button->OverPict = png;
    }
}

}  // namespace korv
