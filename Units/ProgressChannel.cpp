/*
 * Fills the status list and moves a progress channel's marked values onto the window's controls. A
 * job sets values through Marked::Set. ApplyTo, on the UI thread, sends each changed value to its
 * control and clears its mark, so values that did not change touch nothing. A status caption is
 * either the text given with the status or ComposeStatus's row of the list, with the path added
 * for a negative index.
 */
#include "ProgressChannel.h"

#include "platform/Exception.h"

namespace korv {

// Row 0 is the font row and rows 1 to 10 are the StatusIndex texts, so index 4 (stDownloading)
// picks "Downloading ".
TStringList DefaultStatusTexts() {
    return {u"Candara|Candara",
            u"Checking files",
            u"Checking ",
            u"Could not update files",
            u"Downloading ",
            u"Extracting ",
            u"You may start the game",
            u"All files are up to date",
            u"Downloading updates list",
            u"Update Failed",
            u"Loading..."};
}

UnicodeString ComposeStatus(const TStringList& texts, int index, const UnicodeString& path) {
    // The row is the index's absolute value, widened to long long before negation so that INT_MIN
    // still gives a positive number: index -4 picks row 4 and appends the path.
    const long long row = index < 0 ? -static_cast<long long>(index) : index;
    if (row >= static_cast<long long>(texts.size())) {
        throw EStringListError("List index out of bounds (" + std::to_string(row) + ")");
    }
    UnicodeString text = texts[static_cast<size_t>(row)];
    if (index >= 0) return text;
    // Only the first "%s" takes the path.
    const auto at = text.find(u"%s");
    if (at != UnicodeString::npos) return text.replace(at, 2, path);
    return text + path;
}

void ProgressChannel::ApplyTo(const JobView& v) {
    if (filePosition.changed) {
        v.fileBar->SetPosition(filePosition.value);
        filePosition.changed = false;
    }
    if (fileMax.changed) {
        v.fileBar->SetMax(fileMax.value);
        fileMax.changed = false;
    }
    if (totalPosition.changed) {
        v.totalBar->SetPosition(totalPosition.value);
        // The taskbar takes the position and maximum read back from the bar, and is skipped when
        // the window's slot is null or holds nothing.
        if (v.taskbar && *v.taskbar) {
            (*v.taskbar)
                ->SetProgressValue(static_cast<uint64_t>(v.totalBar->Position()),
                                   static_cast<uint64_t>(v.totalBar->Max()));
        }
        totalPosition.changed = false;
    }
    if (totalMax.changed) {
        v.totalBar->SetMax(totalMax.value);
        totalMax.changed = false;
    }
    if (status.changed) {
        const StatusValue& st = status.value;
        v.statusLabel->SetTag(st.index);
        // A text given with the status wins over the list, and then the list's bounds are not
        // checked.
        v.statusLabel->SetCaption(st.text ? *st.text
                                          : ComposeStatus(*v.statusTexts, st.index, st.path));
        status.changed = false;
    }
    if (amount.changed) {
        v.amountLabel->SetCaption(amount.value);
        amount.changed = false;
    }
    if (speed.changed) {
        v.speedLabel->SetCaption(speed.value);
        speed.changed = false;
    }
}

}  // namespace korv
