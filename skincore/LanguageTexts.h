#pragma once
// The launcher's words in two languages: the string table's blocks, the fonts
// they name, the status caption and what a switch of language carries over.
//
// A language is a block of the string table from its base (0, 100, ...): row 0
// "resource|face" names its font, row k is status text k. A block ends at its
// first empty row.

#include <optional>
#include <vector>

#include "Units/ProgressChannel.h"
#include "platform/ResourceArchive.h"
#include "platform/Text.h"

namespace korv {

class ButtonCore;
class TPngPack;

inline constexpr int kLanguageStep = 100;
// Image numbers from a language's base: the disabled, up-and-down and over
// pictures of each job button.
inline constexpr int kFullCheckPictures = 50;
inline constexpr int kStartPictures = 53;

// The face name: the text of a font row after its first "|"; the whole row
// without one.
UnicodeString FaceName(const UnicodeString& row);
// The font resource's name: the text before the first "|"; empty without one.
UnicodeString FontResourceName(const UnicodeString& row);

// The font row of every block, at 0, 100, 200 ... up to the first empty one.
std::vector<UnicodeString> FontRows(const ResourceArchive& archive);

// The rows of the block at base.
TStringList LoadLanguage(const ResourceArchive& archive, int base);

// What the status label shows for status index tag in texts, the variable
// part joined by the engine's rule (ComposeStatus); nothing for tag 0, which
// leaves the label and the fonts as they are. Throws EStringListError for a
// row texts does not have.
std::optional<UnicodeString> StatusCaption(const TStringList& texts, int tag,
                                           const UnicodeString& suffix);

// The variable part of a caption that shows text joined with it (appended, or
// in place of "%s"); empty when the caption does not show text.
UnicodeString VariablePart(const UnicodeString& caption, const UnicodeString& text);

// A language button with buttonTag pressed while language is in effect: nothing
// when it is that language; otherwise the suffix to apply the new one with,
// the status caption's variable part when the status index is negative.
std::optional<UnicodeString> SwitchSuffix(int buttonTag, int language, int statusTag,
                                          const UnicodeString& caption, const TStringList& texts);

// The job buttons' pictures of the language at base, from the pack, each
// straight into its source pictures and shown when the button's state uses it.
// Raises "No such image!" for a missing one; those set before it stay.
void ApplyLanguagePictures(const TPngPack& pack, int base, ButtonCore& fullCheck,
                           ButtonCore& start);

}  // namespace korv
