/*
 * Reads descriptor text, splits it into commands, turns each command into a tree of tokens and
 * bracketed lists, and passes that tree to the derived class's HandleCommand. LoadDescriptor reads
 * a whole file into memory and hands it to LoadDescriptorText. LoadDescriptorText cuts the bytes
 * into commands according to mCmdSep, dropping comments and blank lines. ParseDescriptorLine then
 * tokenizes each command with ParseToList and dispatches it. While a command is read and handled,
 * mCurrentLine and mCurrentLineNum hold its text and first line so errors can cite them; both are
 * cleared when loading ends. The Data* helpers resolve arguments through GetValues, FindDefine and
 * Unquote.
 */
#include "framework/graphics/fonts/DescParser.h"

#include "orvek/Ascii.h"
#include "orvek/File.h"
#include "orvek/NumberText.h"

#include <cctype>
#include <climits>

namespace Vant {

namespace {

// Converts before calling the <cctype> functions, which are undefined for negative char values
// such as bytes above 127.
inline unsigned char U(char c) { return static_cast<unsigned char>(c); }

bool IsQuote(char c) { return c == '\'' || c == '"'; }

// Builds the message used when a bare name has no define.
std::string DereferenceError(const std::string& name) { return "Unable to Dereference \"" + name + "\""; }

// Lists nest by recursion; a descriptor never needs more than a few levels,
// and a file of brackets alone must not exhaust the stack.
constexpr int kMaxListDepth = 200;

}  // namespace

// A token has no owned children, so a member-wise copy is already deep.
std::unique_ptr<DataElement> SingleDataElement::Duplicate() const {
    return std::make_unique<SingleDataElement>(*this);
}

// Deep copy: each child is cloned through its own Duplicate, so lists nested at any depth are
// copied rather than shared.
ListDataElement::ListDataElement(const ListDataElement& other) : DataElement(true) {
    mElementVector.reserve(other.mElementVector.size());
    for (const auto& e : other.mElementVector) mElementVector.push_back(e->Duplicate());
}

// Copies first and swaps after, so assigning from an element owned by this list still reads intact
// data. If the copy throws, this list is unchanged.
ListDataElement& ListDataElement::operator=(const ListDataElement& other) {
    if (this != &other) {
        ListDataElement copy(other);
        mElementVector.swap(copy.mElementVector);
    }
    return *this;
}

std::unique_ptr<DataElement> ListDataElement::Duplicate() const {
    return std::make_unique<ListDataElement>(*this);
}

// The address check skips copying when a caller passes mError back in.
bool DescParser::Error(const std::string& message) {
    if (&message != &mError) mError = message;
    return false;
}

// Keys are stored upper-cased, so lookups ignore case, e.g. "big" and "BIG" find the same value.
DataElement* DescParser::FindDefine(const std::string& name) {
    auto it = mDefineMap.find(orvek::upper_copy(name));
    return it == mDefineMap.end() ? nullptr : it->second.get();
}

// A failed open returns false with mError empty, which is how callers tell it apart from a parse
// failure.
bool DescParser::LoadDescriptor(const std::string& fileName) {
    mError.clear();
    mCurrentLineNum = 0;
    orvek::File file;
    file.set_open_logged(false);
    if (!file.open(fileName, orvek::open_mode::in | orvek::open_mode::binary)) return false;
    std::string bytes;
    char buf[4096];
    // Reads 4096-byte chunks until read returns 0. Binary mode keeps any '\r' bytes, and the text
    // loop drops them.
    for (;;) {
        const size_t n = file.read(buf, sizeof buf);
        if (n == 0) break;
        bytes.append(buf, n);
    }
    file.close();
    return LoadDescriptorText(bytes);
}

bool DescParser::LoadDescriptorText(std::string_view text) {
    mError.clear();
    mCurrentLineNum = 0;
    mCurrentLine.clear();

    // Scanner state: atLineStart is true until the first non-blank byte of a physical line. The
    // quote flags stop ';' inside quotes from ending a command. escapePending marks a backslash
    // inside quotes whose meaning depends on the next byte.
    bool atLineStart = true, sawLeadingBlank = false, inSingle = false, inDouble = false;
    bool escapePending = false, inComment = false;
    int lineCounter = 0;
    bool ok = true;

    auto append = [&](char c) {
        if (mCurrentLine.empty()) mCurrentLineNum = lineCounter + 1;
        mCurrentLine += c;
    };
    // After a command ends, scanning restarts as if at a new line. As a result, blanks after ';'
    // are skipped and a '#' right after ';' starts a comment.
    auto resetState = [&] {
        atLineStart = true;
        sawLeadingBlank = inSingle = inDouble = escapePending = inComment = false;
    };
    // Runs the command read so far; false when it fails.
    auto endCommand = [&] {
        if (!mCurrentLine.empty() && !ParseDescriptorLine(mCurrentLine)) return false;
        mCurrentLine.clear();
        resetState();
        return true;
    };

    // Backslashes and quotes are passed through to ParseToList rather than consumed. They are
    // tracked here only so that quoted separators are not split on.
    size_t i = 0;
    while (ok && i < text.size()) {
        const char c = text[i++];
        if (c == '\r') continue;
        if (atLineStart) {
            if (c == ' ' || c == '\t') {
                sawLeadingBlank = true;
                continue;
            }
            // Blank lines only advance the counter; nothing is appended.
            if (c == '\n') {
                ++lineCounter;
                continue;
            }
            atLineStart = false;
            // With CMDSEP_NO_INDENT, a column-0 byte ends the pending command even when a quote is
            // still open. ParseToList then reports that quote as unterminated.
            if ((mCmdSep & CMDSEP_NO_INDENT) && !sawLeadingBlank && !mCurrentLine.empty()) {
                // This byte opens the next command: run the current one, then read it again.
                --i;
                ok = endCommand();
                continue;
            }
            // '#' starts a comment only as the first non-blank byte of a line, and only outside
            // quotes. It runs to the newline, and the newline itself is dropped.
            if (c == '#') {
                inComment = true;
                continue;
            }
        }
        if (c == '\n') {
            atLineStart = true;
            sawLeadingBlank = false;
            if (inComment) {
                inComment = false;
            } else {
                // A backslash right before a newline inside quotes is kept, followed by the
                // newline.
                if (escapePending) {
                    append('\\');
                    escapePending = false;
                }
                append(c);
            }
            ++lineCounter;
            continue;
        }
        if (inComment) continue;
        const bool inQuotes = inSingle || inDouble;
        // Inside quotes, a pair of backslashes is written back as two backslashes, so ParseToList
        // reads them as one literal backslash.
        if (c == '\\') {
            if (!inQuotes) {
                append(c);
            } else if (escapePending) {
                append('\\');
                append('\\');
                escapePending = false;
            } else {
                escapePending = true;
            }
            continue;
        }
        // A single quote inside double quotes (or the reverse) falls through as plain text. An
        // escaped quote is written with its backslash and does not toggle the quote state.
        if ((c == '\'' && !inDouble) || (c == '"' && !inSingle)) {
            if (escapePending) {
                append('\\');
                append(c);
                escapePending = false;
            } else {
                if (c == '\'') inSingle = !inSingle;
                else inDouble = !inDouble;
                append(c);
            }
            continue;
        }
        if (c == ';' && !inQuotes && (mCmdSep & CMDSEP_SEMICOLON)) {
            ok = endCommand();
            continue;
        }
        if (escapePending) {
            append('\\');
            escapePending = false;
        }
        append(c);
    }
    // Runs the last command, which has no terminator, e.g. text that ends without ';'.
    if (ok) ok = endCommand();

    mCurrentLine.clear();
    mCurrentLineNum = 0;
    return ok;
}

// A line of only separators yields an empty list and succeeds. A command whose first element is a
// bracketed list is rejected.
bool DescParser::ParseDescriptorLine(const std::string& line) {
    ListDataElement list;
    if (!ParseToList(line, &list, false, nullptr)) return false;
    if (list.mElementVector.empty()) return true;
    if (list.mElementVector[0]->mIsList) return Error("Missing Command");
    return HandleCommand(list);
}

bool DescParser::ParseToList(const std::string& text, ListDataElement* list, bool expectListEnd, size_t* pos) {
    return ParseToList(text, list, expectListEnd, pos, 0);
}

// Stops at the ')' that closes the current list, with *pos left just past it, or at the end of the
// text. Tokens are made only when a byte is appended, so none is ever empty.
bool DescParser::ParseToList(const std::string& text, ListDataElement* list, bool expectListEnd, size_t* pos,
                             int depth) {
    size_t localPos = 0;
    if (!pos) pos = &localPos;
    bool inSingle = false, inDouble = false, escaped = false;
    SingleDataElement* token = nullptr;
    auto append = [&](char c) {
        if (!token) {
            auto t = std::make_unique<SingleDataElement>();
            token = t.get();
            list->mElementVector.push_back(std::move(t));
        }
        token->mString += c;
    };

    while (*pos < text.size()) {
        // An escaped byte is kept literally and the backslash is dropped. An escaped quote
        // therefore neither toggles quoting nor leaves the token.
        const char c = text[(*pos)++];
        if (escaped) {
            escaped = false;
            append(c);
            continue;
        }
        if (c == '\'' && !inDouble) inSingle = !inSingle;
        else if (c == '"' && !inSingle) inDouble = !inDouble;
        // Quotes stay in the token text; Unquote removes them later.
        if (IsQuote(c)) {
            append(c);
            continue;
        }
        if (c == '\\') {
            escaped = true;
            continue;
        }
        if (inSingle || inDouble) {
            append(c);
            continue;
        }
        if (c == ')') {
            if (expectListEnd) return true;
            return Error("Unexpected List End");
        }
        if (c == '(') {
            // A '(' must follow a separator: "a(b)" fails, while "a (b)" gives a token and a
            // sublist.
            if (token) return Error("Unexpected List Start");
            if (depth >= kMaxListDepth) return Error("Lists nested too deeply");
            auto sub = std::make_unique<ListDataElement>();
            ListDataElement* raw = sub.get();
            list->mElementVector.push_back(std::move(sub));
            if (!ParseToList(text, raw, true, pos, depth + 1)) return false;
            continue;
        }
        // Separators end the current token. After a sublist returns, token is already null, so
        // "(a)b" gives a list followed by the token b.
        if (c == ' ' || c == '\t' || c == '\n' || c == ',') {
            token = nullptr;
            continue;
        }
        append(c);
    }
    if (inSingle) return Error("Unterminated Single Quotes");
    if (inDouble) return Error("Unterminated Double Quotes");
    if (expectListEnd) return Error("Unterminated List");
    return true;
}

// Only the first byte's quote kind counts; the other kind is kept as text. Each lone quote of that
// kind is dropped and a doubled one yields one, e.g. 'it''s' becomes it's.
std::string DescParser::Unquote(const std::string& token) {
    if (token.empty() || !IsQuote(token[0])) return token;
    const char kind = token[0];
    std::string out;
    bool wasQuote = false;
    for (char c : token) {
        if (c == kind) {
            if (wasQuote) out += c;
            wasQuote = true;
        } else {
            out += c;
            wasQuote = false;
        }
    }
    return out;
}

// Checks only the first byte, so "-x" or "1abc" also count as literal.
bool DescParser::IsLiteralToken(const std::string& token) {
    if (token.empty()) return false;
    const char c = token[0];
    return std::isdigit(U(c)) || c == '-' || c == '+' || IsQuote(c);
}

// Resolves a parsed list: a quoted token becomes its unquoted text, a token starting with a digit
// or sign is copied unchanged, a sublist is resolved recursively, and any other name is replaced
// by a deep copy of its define. A define holding a list is inserted as one nested element.
// Resolution stops at the first unknown name, leaving dest partly filled.
bool DescParser::GetValues(const ListDataElement& source, ListDataElement* dest) {
    dest->mElementVector.clear();
    for (const auto& e : source.mElementVector) {
        if (e->mIsList) {
            auto sub = std::make_unique<ListDataElement>();
            if (!GetValues(static_cast<const ListDataElement&>(*e), sub.get())) return false;
            dest->mElementVector.push_back(std::move(sub));
            continue;
        }
        const std::string& s = static_cast<const SingleDataElement&>(*e).mString;
        if (s.empty()) continue;
        if (IsQuote(s[0])) {
            dest->mElementVector.push_back(std::make_unique<SingleDataElement>(Unquote(s)));
        } else if (std::isdigit(U(s[0])) || s[0] == '-' || s[0] == '+') {
            dest->mElementVector.push_back(e->Duplicate());
        } else if (DataElement* def = FindDefine(s)) {
            dest->mElementVector.push_back(def->Duplicate());
        } else {
            return Error(DereferenceError(s));
        }
    }
    return true;
}

// A bare name must name a list define, and the stored list is copied without resolving again. Both
// failure cases return false without setting mError.
bool DescParser::DataToList(const DataElement& source, ListDataElement* dest) {
    if (source.mIsList) return GetValues(static_cast<const ListDataElement&>(source), dest);
    DataElement* def = FindDefine(static_cast<const SingleDataElement&>(source).mString);
    if (!def || !def->mIsList) return false;
    *dest = static_cast<const ListDataElement&>(*def);
    return true;
}

// A name with a single define yields that value unquoted. Any other token yields its own text
// unquoted, so an unknown bare name returns itself rather than failing.
bool DescParser::DataToString(const DataElement& source, std::string* out) {
    out->clear();
    if (source.mIsList) return false;
    const std::string& s = static_cast<const SingleDataElement&>(source).mString;
    if (DataElement* def = FindDefine(s)) {
        if (def->mIsList) return false;
        *out = Unquote(static_cast<const SingleDataElement&>(*def).mString);
        return true;
    }
    *out = Unquote(s);
    return true;
}

// Elements taken from a define come verbatim, while those from an inline list are resolved by
// GetValues. Any nested list clears the output and fails.
bool DescParser::DataToStringVector(const DataElement& source, std::vector<std::string>* out) {
    out->clear();
    ListDataElement resolved;
    const ListDataElement* list = nullptr;
    if (source.mIsList) {
        if (!GetValues(static_cast<const ListDataElement&>(source), &resolved)) return false;
        list = &resolved;
    } else {
        const std::string& name = static_cast<const SingleDataElement&>(source).mString;
        DataElement* def = FindDefine(name);
        if (!def) return Error(DereferenceError(name));
        if (!def->mIsList) return false;
        list = static_cast<const ListDataElement*>(def);
    }
    for (const auto& e : list->mElementVector) {
        if (e->mIsList) {
            out->clear();
            return false;
        }
        out->push_back(static_cast<const SingleDataElement&>(*e).mString);
    }
    return true;
}

// Stops at the first string parse_int rejects; out then holds the values parsed before it.
bool DescParser::DataToIntVector(const DataElement& source, std::vector<int>* out) {
    out->clear();
    std::vector<std::string> strings;
    if (!DataToStringVector(source, &strings)) return false;
    for (const std::string& s : strings) {
        int v = 0;
        if (!orvek::parse_int(s, &v)) return false;
        out->push_back(v);
    }
    return true;
}

bool DescParser::DataToDoubleVector(const DataElement& source, std::vector<double>* out) {
    out->clear();
    std::vector<std::string> strings;
    if (!DataToStringVector(source, &strings)) return false;
    for (const std::string& s : strings) {
        double v = 0;
        if (!orvek::parse_double(s, &v)) return false;
        out->push_back(v);
    }
    return true;
}

// Writes lists with ", " between elements, e.g. a list holding a, b and a list of c prints as "(a,
// b, (c))".
std::string DescParser::DataElementToString(const DataElement& element) {
    if (!element.mIsList) return static_cast<const SingleDataElement&>(element).mString;
    std::string s = "(";
    const auto& v = static_cast<const ListDataElement&>(element).mElementVector;
    for (size_t i = 0; i < v.size(); ++i) {
        if (i) s += ", ";
        s += DataElementToString(*v[i]);
    }
    return s + ")";
}

}  // namespace Vant
