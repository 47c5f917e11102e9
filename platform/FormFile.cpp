/*
 * Turns form text into a tree of FormObject values in one recursive pass, then answers typed
 * lookups on that tree. Parser walks the text with a position and a line counter: Root reads one
 * object, Object reads its properties and nested objects until "end", and Value picks each value's
 * kind from its first character. Every fault throws EFormError naming the current line, so a parse
 * yields either the whole tree or nothing. The tree holds copied strings, so it outlives the text
 * it was read from.
 */
#include "FormFile.h"

#include <cctype>

namespace korv {

namespace {

// Far deeper than any window's controls; each level costs the parser and every
// reader after it a stack frame, so a hostile form cannot overflow the stack.
constexpr size_t kMaxNesting = 32;

class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    FormObject Root() {
        SkipSpace();
        FormObject root = Object(1);
        SkipSpace();
        // Only spaces and comments may follow the root's "end", so a second root object fails
        // here.
        if (pos_ < text_.size()) Fail("text after the form's last \"end\"");
        return root;
    }

  private:
    [[noreturn]] void Fail(const std::string& what) const {
        throw EFormError("form, line " + std::to_string(line_) + ": " + what);
    }

    void SkipSpace() {
        // A comment runs up to the newline but does not consume it, so the next pass of this loop
        // still counts that line.
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else if (c == '#') {
                while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
            } else {
                break;
            }
        }
    }

    static bool NameChar(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
    }

    std::string Name() {
        SkipSpace();
        const size_t start = pos_;
        while (pos_ < text_.size() && NameChar(text_[pos_])) ++pos_;
        // Name reads the longest run of letters, digits, "_" and "."; an empty run means the next
        // character cannot start a name, such as "=" where a name belongs.
        if (pos_ == start) Fail("a name was expected");
        return std::string(text_.substr(start, pos_ - start));
    }

    void Expect(char c) {
        SkipSpace();
        if (pos_ >= text_.size() || text_[pos_] != c)
            Fail(std::string("\"") + c + "\" was expected");
        ++pos_;
    }

    // depth: 1 for the root object.
    FormObject Object(size_t depth) {
        if (Name() != "object") Fail("\"object\" was expected");
        // The check comes after "object" is read, so depths 1 (the root) through 32 pass, and an
        // object at depth 33 fails before its body is read, which bounds the recursion.
        if (depth > kMaxNesting) {
            Fail("objects nest deeper than " + std::to_string(kMaxNesting) + " levels");
        }
        FormObject o;
        o.name = Name();
        Expect(':');
        o.className = Name();
        for (;;) {
            SkipSpace();
            if (pos_ >= text_.size()) Fail("\"end\" of " + o.name + " is missing");
            const size_t mark = pos_;
            const size_t markLine = line_;
            const std::string word = Name();
            if (word == "end") return o;
            if (word == "object") {
                // Rewinding hands the word back unread, so the child's own Object call reads
                // "object" and runs its depth check.
                pos_ = mark;
                line_ = markLine;
                o.children.push_back(Object(depth + 1));
                continue;
            }
            // Names are compared whole, so "Font.Name" and "Font.Size" are distinct, and a repeat
            // fails even when both values agree; children's object names are not checked.
            for (const auto& [name, value] : o.properties) {
                if (name == word) Fail(word + " is given twice in " + o.name);
            }
            Expect('=');
            o.properties.emplace_back(word, Value());
        }
    }

    FormValue Value() {
        SkipSpace();
        if (pos_ >= text_.size()) Fail("a value was expected");
        // The first character picks the kind: a quote, a bracket, or a sign or digit; anything
        // else is read as a name, and only exact "True" and "False" become booleans, so "true" is
        // an identifier.
        const char c = text_[pos_];
        if (c == '\'') return Quoted();
        if (c == '[') return Set();
        if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) return Integer();
        const std::string word = Name();
        if (word == "True") return true;
        if (word == "False") return false;
        return FormIdent{word};
    }

    std::string Quoted() {
        ++pos_;
        std::string out;
        for (;;) {
            // A text stays on one line, and its bytes are copied unchanged, so UTF-8 passes
            // through; 'it''s' yields it's.
            if (pos_ >= text_.size() || text_[pos_] == '\n') Fail("a text is not closed");
            const char c = text_[pos_++];
            if (c != '\'') {
                out += c;
            } else if (pos_ < text_.size() && text_[pos_] == '\'') {
                out += '\'';
                ++pos_;
            } else {
                return out;
            }
        }
    }

    FormSet Set() {
        ++pos_;
        FormSet set;
        SkipSpace();
        if (pos_ < text_.size() && text_[pos_] == ']') {
            ++pos_;
            return set;
        }
        for (;;) {
            // Each element must be a name, so "[a, ]" fails here because a name is expected after
            // the comma.
            set.push_back(Name());
            SkipSpace();
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            Expect(']');
            return set;
        }
    }

    int64_t Integer() {
        const bool negative = text_[pos_] == '-';
        if (negative) ++pos_;
        const size_t start = pos_;
        uint64_t value = 0;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
            const unsigned d = static_cast<unsigned>(text_[pos_++] - '0');
            // This stops before value * 10 + d would exceed INT64_MAX: with value
            // 922337203685477580, a digit 7 passes and an 8 fails. A leading "-" gets the same
            // positive limit.
            if (value > (uint64_t{INT64_MAX} - d) / 10) Fail("a number is too large");
            value = value * 10 + d;
        }
        if (pos_ == start) Fail("a number was expected");
        // "12px" fails here rather than splitting into a number and a name.
        if (pos_ < text_.size() && NameChar(text_[pos_])) Fail("a number was expected");
        return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
    }

    std::string_view text_;
    size_t pos_ = 0;
    size_t line_ = 1;
};

// An absent property gives null, so the caller uses its fallback; a value of another kind throws,
// naming the object and the property.
template <class T>
const T* As(const FormObject& o, std::string_view property, const char* kind) {
    const FormValue* v = o.Find(property);
    if (!v) return nullptr;
    const T* typed = std::get_if<T>(v);
    if (!typed) {
        throw EFormError("form: " + o.name + "." + std::string(property) + " is not " + kind);
    }
    return typed;
}

}  // namespace

// For a parsed object, the first match is the only one, since Object rejects repeated names.
const FormValue* FormObject::Find(std::string_view property) const {
    for (const auto& [name, value] : properties) {
        if (name == property) return &value;
    }
    return nullptr;
}

int64_t FormObject::Int(std::string_view property, int64_t fallback) const {
    const auto* v = As<int64_t>(*this, property, "a number");
    return v ? *v : fallback;
}

bool FormObject::Bool(std::string_view property, bool fallback) const {
    const auto* v = As<bool>(*this, property, "True or False");
    return v ? *v : fallback;
}

std::string FormObject::Text(std::string_view property, std::string_view fallback) const {
    const auto* v = As<std::string>(*this, property, "a text");
    return v ? *v : std::string(fallback);
}

std::string FormObject::Ident(std::string_view property, std::string_view fallback) const {
    const auto* v = As<FormIdent>(*this, property, "an identifier");
    return v ? v->name : std::string(fallback);
}

// Child names may repeat; the first one in file order wins.
const FormObject* FormObject::Child(std::string_view name) const {
    for (const FormObject& c : children) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

FormObject ParseForm(std::string_view text) {
    return Parser(text).Root();
}

}  // namespace korv
