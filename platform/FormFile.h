#pragma once
// The launcher's form file: the text that describes its window and controls, in
// the manner of the class library's text form files. It is the only place the
// controls' figures are written; the window, the preview and packsmith read it
// here.
//
//   # a comment, to the end of the line
//   object MainForm: TMainForm          an object: its name and class
//     ClientWidth = 800                 integer (optionally negative)
//     Caption = 'Korvessa'              text, single quotes, '' for a quote (UTF-8)
//     BorderIcons = []                  a set of identifiers: [a, b]
//     AutoSize = True                   True / False
//     Direction = pdLeftToRight         an identifier
//     Font.Name = 'Candara'             dotted names are plain names
//     object StartBtn: TImgBtn          objects nest; their order is kept
//       ...
//     end
//   end
//
// One root object per file; objects nest at most 32 levels deep, the root
// included. Names and identifiers are ASCII letters, digits, "_" and "."; a
// name appears once per object.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korv {

class EFormError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct FormIdent {
    std::string name;
    bool operator==(const FormIdent&) const = default;
};
using FormSet = std::vector<std::string>;
using FormValue = std::variant<int64_t, bool, std::string, FormIdent, FormSet>;

struct FormObject {
    std::string name;
    std::string className;
    std::vector<std::pair<std::string, FormValue>> properties;  // in file order
    std::vector<FormObject> children;                           // in file order

    const FormValue* Find(std::string_view property) const;
    // Typed reads: the fallback when the property is absent; EFormError when it
    // holds another kind of value.
    int64_t Int(std::string_view property, int64_t fallback = 0) const;
    bool Bool(std::string_view property, bool fallback = false) const;
    std::string Text(std::string_view property, std::string_view fallback = {}) const;
    std::string Ident(std::string_view property, std::string_view fallback = {}) const;
    // A child by name, or null.
    const FormObject* Child(std::string_view name) const;
};

// Parses a form file. Raises EFormError naming the line of the first fault.
FormObject ParseForm(std::string_view text);

}  // namespace korv
