#include "BoundedText.h"

#include "platform/Dialogs.h"

namespace korv {

namespace {
constexpr size_t kMaxTextUnits = 8191;
constexpr size_t kMaxUtf8Bytes = 4095;
}  // namespace

UnicodeString Utf8ToText(std::string_view bytes) {
    UnicodeString text = Utf8ToUtf16(bytes);
    if (text.size() >= kMaxTextUnits) {
        text.resize(kMaxTextUnits);
        // Never leave half of a surrogate pair at the cut.
        if (text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
        MessageBox(u"Too long: \"" + Utf8ToUtf16(bytes) + u"\"", u"Warning", MB_ICONWARNING);
    }
    return text;
}

std::string TextToUtf8(std::u16string_view text) {
    std::string bytes = Utf16ToUtf8(text);
    if (bytes.size() >= kMaxUtf8Bytes) {
        size_t cut = kMaxUtf8Bytes;
        // Back up to the first byte of a character.
        while (cut > 0 && cut < bytes.size() &&
               (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        bytes.resize(cut);
        MessageBox(u"Too long: \"" + UnicodeString(text) + u"\"", u"Warning", MB_ICONWARNING);
    }
    return bytes;
}

}  // namespace korv
