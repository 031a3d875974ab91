// The kvasm assembler: source text to a ScriptImage.
//
// Two passes.  The first reads every directive (header, variables,
// structures, prototypes, segments, local declarations) and records each
// statement's tokens in its place; the second resolves the statements'
// operands, so that labels, prototypes and variables may be used before the
// line that declares them.  Any error stops assembly with "file:line: what".
#include <cstdio>
#include <map>
#include <stdexcept>

#include "formats/op_table.h"
#include "tools/kvasm_lib.h"
#include "tools/kvasm_text.h"

namespace kvasm {
namespace {

using kvfmt::ImageFunctionEntry;
using kvfmt::ImageName;
using kvfmt::ImageOperand;
using kvfmt::ImageStatement;
using kvfmt::ScriptImage;

// Carries a failure up from the tokenizer, from Cursor::Fail and from Run's end-of-file check;
// AssembleImage catches it and prefixes the file name, giving "file:line: what".
struct SourceError {
    int line;
    std::string what;
};

enum class Tok { Ident, Directive, Number, String, Punct };

// Holds one token. text is used for identifiers, directives and strings; number holds the value
// with any leading '-' already applied; punct is used only for Punct tokens.
struct Token {
    Tok kind;
    std::string text;    // identifier, directive (with its dot) or string bytes
    int64_t number = 0;
    char punct = 0;
};

// Builds the "found ..." part of error messages; a string token is named only as "a string", so
// its bytes are never echoed.
std::string Describe(const Token& t)
{
    switch (t.kind) {
    case Tok::Ident: return "'" + t.text + "'";
    case Tok::Directive: return "'" + t.text + "'";
    case Tok::Number: return "number " + std::to_string(t.number);
    case Tok::String: return "a string";
    case Tok::Punct: return std::string("'") + t.punct + "'";
    }
    return "?";
}

// Returns -1 for a character that is not a hexadecimal digit, so one call both tests and converts.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits one source line into tokens; a ';' outside a string starts a comment.
std::vector<Token> Tokenize(const std::string& s, int line)
{
    // Run splits the source at '\n' before calling this, so a newline never reaches the loop; '\r'
    // is skipped as whitespace so CRLF files tokenize the same.
    std::vector<Token> out;
    size_t i = 0;
    auto fail = [&](const std::string& what) { throw SourceError{line, what}; };
    while (i < s.size()) {
        const char c = s[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == ';') {
            // A ';' ends the line only here, outside a string; inside the string loop below it is
            // an ordinary byte.
            break;
        } else if (c == '"') {
            // The token holds the decoded bytes, not the source spelling; for example "a\tb"
            // becomes three bytes.
            Token t{Tok::String, "", 0, 0};
            ++i;
            for (;;) {
                // A line that ends before the closing quote fails, because strings cannot span
                // lines.
                if (i >= s.size()) fail("unterminated string");
                char d = s[i++];
                if (d == '"') break;
                if (d != '\\') {
                    t.text += d;
                    continue;
                }
                if (i >= s.size()) fail("unterminated string");
                d = s[i++];
                switch (d) {
                case 'n': t.text += '\n'; break;
                case 't': t.text += '\t'; break;
                case 'r': t.text += '\r'; break;
                case '\\': t.text += '\\'; break;
                case '"': t.text += '"'; break;
                // Exactly two digits are read and no more, so "\x41" gives the byte 4*16+1 = 65,
                // and "\x4" followed by a quote fails because the quote is not a hex digit.
                case 'x': {
                    const int hi = i < s.size() ? HexDigit(s[i]) : -1;
                    const int lo = i + 1 < s.size() ? HexDigit(s[i + 1]) : -1;
                    if (hi < 0 || lo < 0) fail("\\x needs two hexadecimal digits");
                    t.text += static_cast<char>(hi * 16 + lo);
                    i += 2;
                    break;
                }
                default: fail(std::string("unknown escape \\") + d);
                }
            }
            out.push_back(std::move(t));
        } else if ((c >= '0' && c <= '9') || (c == '-' && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9')) {
            const bool negative = c == '-';
            if (negative) ++i;
            int64_t v = 0;
            size_t start = i;
            // For "0x", start moves past the prefix so the "bad number" text below quotes only the
            // digits.
            if (s[i] == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
                i += 2;
                start = i;
                while (i < s.size() && HexDigit(s[i]) >= 0) {
                    v = v * 16 + HexDigit(s[i++]);
                    // The bound is checked after every digit, so v can never overflow int64_t; the
                    // real range of each field is enforced later by Cursor::Number.
                    if (v > 0xFFFFFFFFFFLL) fail("number too large");
                }
                if (i == start) fail("0x needs hexadecimal digits");
            } else {
                while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
                    v = v * 10 + (s[i++] - '0');
                    if (v > 0xFFFFFFFFFFLL) fail("number too large");
                }
            }
            // A number directly followed by a character that could continue an identifier is
            // rejected. The quoted text runs up to and including that character.
            if (i < s.size() && IsIdentChar(s[i])) fail("bad number '" + s.substr(start, i - start + 1) + "'");
            // The sign is applied after the digits, so "-0x10" yields -16.
            out.push_back(Token{Tok::Number, "", negative ? -v : v, 0});
        } else if (IsIdentStart(c) || (c == '.' && i + 1 < s.size() && IsIdentStart(s[i + 1]))) {
            const size_t start = i++;
            while (i < s.size() && IsIdentChar(s[i])) ++i;
            out.push_back(Token{c == '.' ? Tok::Directive : Tok::Ident, s.substr(start, i - start), 0, 0});
        } else if (std::string(",()=:{}%$&@!#").find(c) != std::string::npos) {
            out.push_back(Token{Tok::Punct, "", 0, c});
            ++i;
        } else {
            // Anything else fails, including a lone '.' or '-'.
            fail(std::string("unexpected character '") + c + "'");
        }
    }
    return out;
}

// Reads the tokens of one line.
class Cursor {
public:
    // Holds a reference to the token vector, which must outlive the cursor; i_ starts at the first
    // token.
    Cursor(const std::vector<Token>& tokens, int line) : t_(tokens), line_(line) {}

    // Throws, so callers can treat each check as a guard and carry on assuming it held.
    [[noreturn]] void Fail(const std::string& what) const { throw SourceError{line_, what}; }
    bool AtEnd() const { return i_ >= t_.size(); }
    // Counts the tokens not yet consumed; OptionalName uses this to decide whether a name was
    // written.
    size_t Left() const { return t_.size() - i_; }
    const Token* Peek(size_t ahead = 0) const { return i_ + ahead < t_.size() ? &t_[i_ + ahead] : nullptr; }
    // Consumes one token of any kind; what names the expected item in the "missing ..." error.
    const Token& Next(const char* what)
    {
        if (AtEnd()) Fail(std::string("missing ") + what);
        return t_[i_++];
    }
    // ahead allows one-token lookahead, as IsAttribute does to test for "name =".
    bool IsPunct(char p, size_t ahead = 0) const
    {
        const Token* t = Peek(ahead);
        return t && t->kind == Tok::Punct && t->punct == p;
    }
    bool TakePunct(char p)
    {
        if (!IsPunct(p)) return false;
        ++i_;
        return true;
    }
    void ExpectPunct(char p, const char* what)
    {
        if (!TakePunct(p)) Fail(std::string("expected '") + p + "' " + what + (AtEnd() ? "" : ", found " + Describe(*Peek())));
    }
    // With word null, any identifier matches.
    bool IsIdent(const char* word = nullptr, size_t ahead = 0) const
    {
        const Token* t = Peek(ahead);
        return t && t->kind == Tok::Ident && (!word || t->text == word);
    }
    std::string Ident(const char* what)
    {
        const Token& t = Next(what);
        if (t.kind != Tok::Ident) Fail(std::string("expected ") + what + ", found " + Describe(t));
        return t.text;
    }
    // Checks the token kind, then the inclusive range lo..hi, and returns the value unchanged;
    // callers do their own narrowing casts.
    int64_t Number(int64_t lo, int64_t hi, const char* what)
    {
        const Token& t = Next(what);
        if (t.kind != Tok::Number) Fail(std::string("expected ") + what + " (a number), found " + Describe(t));
        if (t.number < lo || t.number > hi)
            Fail(std::string(what) + " " + std::to_string(t.number) + " out of range " + std::to_string(lo) + ".." +
                 std::to_string(hi));
        return t.number;
    }
    std::string String(const char* what)
    {
        const Token& t = Next(what);
        if (t.kind != Tok::String) Fail(std::string("expected ") + what + " (a quoted string), found " + Describe(t));
        return t.text;
    }
    // Every statement and directive ends with this, so trailing tokens are reported as unexpected
    // instead of being ignored.
    void End()
    {
        if (!AtEnd()) Fail("unexpected " + Describe(*Peek()));
    }
    int line() const { return line_; }

private:
    const std::vector<Token>& t_;
    size_t i_ = 0;
    int line_;
};

// Accepts either spelling of a 16-bit field: after a cast to uint16_t, -1 and 65535 give the same
// bits.
constexpr int64_t kU16Lo = -32768, kU16Hi = 65535;  // a 16-bit field, written signed or not

// A declared name: an identifier (which also becomes a symbol) or a quoted
// string (a name record only).
struct DeclName {
    // present is false when no name was written. symbol is true only for an identifier, which can
    // then be referred to by name.
    bool present = false;
    bool symbol = false;
    std::string text;
};

// Holds one function's local names, created per FunctionEnter; Variable maps a local index k to
// kFirstLocalIndex - k.
struct Scope {
    std::map<std::string, int> strings, numbers;  // name -> local index
};

// Keeps a statement's tokens for re-reading after all declarations are known. segment and index
// locate the empty statement reserved for it in the first pass.
struct PendingStatement {
    std::vector<Token> tokens;
    int line;
    size_t segment, index;
    int scope;   // index into scopes_, -1 outside any function
};

class Assembler {
public:
    // The image is not owned; Run overwrites it, and on an error it is left partly filled.
    Assembler(const std::string& fileName, ScriptImage* image) : file_(fileName), img_(image) {}

    void Run(const std::string& source)
    {
        *img_ = ScriptImage{};
        int lineNo = 0;
        size_t pos = 0;
        // The <= also reads the text after the last '\n' as a line; after a trailing newline that
        // line is empty and tokenizes to nothing.
        while (pos <= source.size()) {
            size_t eol = source.find('\n', pos);
            if (eol == std::string::npos) eol = source.size();
            // Every physical line is counted, blank and comment-only ones included, so error line
            // numbers match the source.
            ++lineNo;
            std::vector<Token> tokens = Tokenize(source.substr(pos, eol - pos), lineNo);
            if (!tokens.empty()) FirstPass(std::move(tokens), lineNo);
            pos = eol + 1;
        }
        // An unclosed structure is reported at its .struct line, not at the end of the file.
        if (openStruct_) throw SourceError{structLine_, "structure without .end"};
        // Statements are resolved in source order only after every directive is read, so labels,
        // prototypes and variables declared later are visible.
        for (PendingStatement& p : pending_) SecondPass(p);
    }

private:
    // ---- first pass -------------------------------------------------------

    void FirstPass(std::vector<Token> tokens, int line)
    {
        // Run passes only non-empty token lists, so tokens[0] exists.
        Cursor c(tokens, line);
        const Token& head = tokens[0];
        if (head.kind == Tok::Directive) {
            c.Next("directive");
            // While a structure is open, only .member and .end are accepted.
            if (openStruct_ && head.text != ".member" && head.text != ".end")
                c.Fail("structure '" + img_->structs.back().name + "' needs .end before " + head.text);
            // Any other directive closes the local-declaration window. So .local must follow
            // FunctionEnter with only other .local or .localname lines between them.
            if (head.text != ".local" && head.text != ".localname") entryOpen_ = false;
            Directive(head.text, c);
            return;
        }
        if (head.kind != Tok::Ident) c.Fail("expected a directive or an operation name, found " + Describe(head));
        if (openStruct_) c.Fail("structure '" + img_->structs.back().name + "' needs .end before a statement");
        if (img_->segments.empty()) c.Fail("statement outside a segment (start one with .segment)");
        // The operation is validated now so an unknown name is reported in the first pass;
        // SecondPass resolves it again from the saved tokens.
        const uint16_t op = ResolveOperation(c);
        kvfmt::ImageSegment& seg = img_->segments.back();
        if (seg.statements.size() >= 65535) c.Fail("more than 65535 statements in a segment");
        entryOpen_ = false;
        // FunctionEnter is completed here, not deferred, because the .local lines after it write
        // into its entry at once.
        if (op == op::FunctionEnter) {
            ImageStatement st;
            st.op = op;
            while (IsAttribute(c)) {
                const std::string key = c.Ident("attribute");
                c.ExpectPunct('=', "after the attribute name");
                if (key != "word") c.Fail("FunctionEnter takes only the attribute word=");
                st.entry.word = static_cast<uint16_t>(c.Number(kU16Lo, kU16Hi, "entry word"));
                // For example, word=0x0110 is accepted and word=0x0111 fails.
                if ((st.entry.word & 0xFF) != 0x10) c.Fail("the entry word's low byte must be 0x10");
            }
            c.End();
            seg.statements.push_back(std::move(st));
            // Statements that follow get this scope until the next FunctionEnter; .segment does
            // not reset it.
            scopes_.emplace_back();
            currentScope_ = static_cast<int>(scopes_.size()) - 1;
            entryOpen_ = true;
            return;
        }
        // Reserves the statement's slot now, so segment order matches the source; SecondPass fills
        // it in place.
        seg.statements.emplace_back();
        pending_.push_back(PendingStatement{std::move(tokens), line, img_->segments.size() - 1,
                                            seg.statements.size() - 1, currentScope_});
    }

    // Recognises "key =" by looking two tokens ahead, which tells an attribute apart from an
    // operand or label identifier.
    static bool IsAttribute(const Cursor& c) { return c.IsIdent() && c.IsPunct('=', 1); }

    uint16_t ResolveOperation(Cursor& c)
    {
        const std::string name = c.Ident("operation name");
        int op = -1;
        // Table names are tried first. Otherwise the raw form "op" plus 1 to 4 digits is accepted,
        // for example "op17" → 17. The length limit keeps std::stoi from overflowing.
        if (const kvfmt::OpInfo* info = kvfmt::OpFind(name.c_str()); info && !name.empty()) {
            op = info->number;
        } else if (name.size() > 2 && name.compare(0, 2, "op") == 0 &&
                   name.find_first_not_of("0123456789", 2) == std::string::npos && name.size() <= 6) {
            op = std::stoi(name.substr(2));
        } else {
            c.Fail("unknown operation '" + name + "'");
        }
        // This catches "op0" and raw numbers beyond the table.
        if (op <= 0 || op >= kvfmt::kOpCount) c.Fail("operation number " + std::to_string(op) + " out of range 1..410");
        if (op == op::Invalid365) c.Fail("operation 365 has no valid encoding");
        const kvfmt::OpInfo* info = kvfmt::OpLookup(op);
        if (kvfmt::OpIsInvalid(*info)) c.Fail("operation " + name + " is invalid: a script using it does not load");
        return static_cast<uint16_t>(op);
    }

    // A name counts as present only if more than tokensAfter tokens remain. With tokensAfter 1,
    // ".string 16" has no name and ".string buf 16" is named buf. With 0, any remaining token is
    // the name.
    DeclName OptionalName(Cursor& c, size_t tokensAfter)
    {
        DeclName n;
        if (c.Left() <= tokensAfter) return n;
        const Token& t = c.Next("name");
        n.present = true;
        if (t.kind == Tok::Ident) {
            n.symbol = true;
            n.text = t.text;
        } else if (t.kind == Tok::String) {
            n.text = t.text;
        } else {
            c.Fail("expected a name (identifier or quoted string), found " + Describe(t));
        }
        if (n.text.size() > 65535) c.Fail("name longer than 65535 bytes");
        return n;
    }

    // Fails on a second declaration of the same name in the same table; the first index is kept.
    static void Define(Cursor& c, std::map<std::string, int>& table, const std::string& name, int index, const char* what)
    {
        if (!table.emplace(name, index).second) c.Fail(std::string(what) + " '" + name + "' already declared");
    }

    void Directive(const std::string& d, Cursor& c)
    {
        if (d == ".version") {
            img_->version = static_cast<int16_t>(c.Number(-32768, 32767, "version"));
        } else if (d == ".checksum") {
            Checksum(c);
        } else if (d == ".header") {
            const std::string s = c.String("header bytes");
            // Keeps the fixed header size plus these bytes within 65535.
            if (s.size() > 65535 - kvfmt::kScriptFixedHeader) c.Fail("header bytes too long");
            img_->headerExtra.assign(s.begin(), s.end());
        } else if (d == ".skipped") {
            const std::string s = c.String("skipped block bytes");
            if (s.size() > 255) c.Fail("skipped block longer than 255 bytes");
            img_->skippedBlock.assign(s.begin(), s.end());
        } else if (d == ".trailing") {
            const std::string s = c.String("trailing bytes");
            img_->trailing.assign(s.begin(), s.end());
        } else if (d == ".string") {
            // The syntax is .string [name] capacity. The name is optional, so the capacity must be
            // the last token.
            DeclName n = OptionalName(c, 1);
            const int16_t cap = static_cast<int16_t>(c.Number(-32768, 32767, "capacity"));
            if (img_->stringCapacities.size() >= 65535) c.Fail("more than 65535 string variables");
            const int index = static_cast<int>(img_->stringCapacities.size());
            img_->stringCapacities.push_back(cap);
            AddName(c, n, index, img_->stringNames, globalStrings_, "string variable");
        } else if (d == ".number") {
            DeclName n = OptionalName(c, 0);
            if (img_->numberCount >= 65535) c.Fail("more than 65535 number variables");
            // The index is the count before the increment, so variables are numbered 0, 1, 2 in
            // declaration order.
            const int index = img_->numberCount++;
            AddName(c, n, index, img_->numberNames, globalNumbers_, "number variable");
        } else if (d == ".strname" || d == ".numname") {
            // Adds a name record for any index without checking that the variable exists, and
            // without creating a symbol.
            const uint16_t index = static_cast<uint16_t>(c.Number(kU16Lo, kU16Hi, "variable index"));
            std::vector<ImageName>& names = d == ".strname" ? img_->stringNames : img_->numberNames;
            if (names.size() >= 65535) c.Fail("more than 65535 names");
            names.push_back(ImageName{index, c.String("name")});
        } else if (d == ".struct") {
            // Struct, Prototype and Segment read attributes until the line ends, so they skip the
            // shared c.End().
            Struct(c);
            return;
        } else if (d == ".member") {
            if (!openStruct_) c.Fail(".member outside a structure");
            kvfmt::ImageMember m;
            DeclName n = OptionalName(c, 0);
            if (!n.present) c.Fail("missing member name");
            m.name = n.text;
            // The type is unsigned only, while the size accepts either 16-bit spelling.
            m.type = static_cast<uint16_t>(c.Number(0, 65535, "member type"));
            m.size = static_cast<uint16_t>(c.Number(kU16Lo, kU16Hi, "member size"));
            if (img_->structs.back().members.size() >= 32767) c.Fail("more than 32767 members");
            img_->structs.back().members.push_back(std::move(m));
        } else if (d == ".end") {
            if (!openStruct_) c.Fail(".end without .struct");
            openStruct_ = false;
        } else if (d == ".library" || d == ".function") {
            Prototype(d == ".library", c);
            return;
        } else if (d == ".segment") {
            Segment(c);
            return;
        } else if (d == ".local") {
            Local(c);
        } else if (d == ".localname") {
            LocalName(c);
        } else {
            c.Fail("unknown directive " + d);
        }
        c.End();
    }

    // Unnamed declarations add nothing. An identifier also enters the symbol table, and a
    // duplicate there fails before the record is pushed.
    void AddName(Cursor& c, const DeclName& n, int index, std::vector<ImageName>& names,
                 std::map<std::string, int>& symbols, const char* what)
    {
        if (!n.present) return;
        if (names.size() >= 65535) c.Fail("more than 65535 names");
        if (n.symbol) Define(c, symbols, n.text, index, what);
        names.push_back(ImageName{static_cast<uint16_t>(index), n.text});
    }

    void Checksum(Cursor& c)
    {
        // The syntax is ".checksum on [word=N]" or ".checksum off [stored=N]". Each mode accepts
        // only its own attribute.
        const std::string mode = c.Ident("on or off");
        if (mode != "on" && mode != "off") c.Fail("expected on or off after .checksum");
        // "on" defaults the present word to 1, and word= may only raise it to another nonzero
        // value. "off" forces 0 and lets stored= set the kept checksum.
        img_->checksumPresent = mode == "on" ? 1 : 0;
        img_->checksum = 0;
        while (!c.AtEnd()) {
            const std::string key = c.Ident("attribute");
            c.ExpectPunct('=', "after the attribute name");
            if (key == "word" && mode == "on") {
                img_->checksumPresent = static_cast<uint16_t>(c.Number(1, 65535, "checksum-present word"));
            } else if (key == "stored" && mode == "off") {
                // Both signed and unsigned 32-bit spellings are accepted, so -1 and 0xFFFFFFFF
                // store the same bits.
                img_->checksum = static_cast<uint32_t>(c.Number(-2147483648LL, 0xFFFFFFFFLL, "stored checksum"));
            } else {
                c.Fail("unknown attribute '" + key + "' for .checksum " + mode);
            }
        }
    }

    void Struct(Cursor& c)
    {
        if (img_->structs.size() >= 32767) c.Fail("more than 32767 structures");
        kvfmt::ImageStruct s;
        // The name comes first, then the attributes.
        DeclName n = OptionalName(c, 0);
        if (!n.present) c.Fail("missing structure name");
        s.name = n.text;
        while (!c.AtEnd()) {
            const std::string key = c.Ident("attribute");
            c.ExpectPunct('=', "after the attribute name");
            if (key != "skip") c.Fail("unknown attribute '" + key + "' for .struct");
            s.skipped = static_cast<uint16_t>(c.Number(kU16Lo, kU16Hi, "skipped word"));
        }
        img_->structs.push_back(std::move(s));
        // Opening the structure makes FirstPass accept only .member and .end until .end.
        openStruct_ = true;
        structLine_ = c.line();
    }

    void Prototype(bool library, Cursor& c)
    {
        if (img_->prototypes.size() >= 32767) c.Fail("more than 32767 prototypes");
        kvfmt::ImagePrototype p;
        std::string symbol;
        // The symbol is optional for .library, because the next token is the library name string;
        // for .function it is required.
        if (c.IsIdent()) symbol = c.Ident("prototype name");
        if (library) {
            p.kind = 1;
            p.library = c.String("library name");
            p.function = c.String("function name");
            if (p.library.size() > 65535 || p.function.size() > 65535) c.Fail("name longer than 65535 bytes");
            if (symbol.empty()) {
                // Without a symbol, the function name itself becomes the symbol, but only if it is
                // spelled as an identifier.
                if (!IsIdentifier(p.function)) c.Fail("give the prototype a name: the function name is not an identifier");
                symbol = p.function;
            }
        } else if (symbol.empty()) {
            c.Fail("missing function prototype name");
        }
        c.ExpectPunct('(', "before the parameter list");
        // "()" gives an empty parameter list. Each parameter is &string (2), &number (3), string
        // (4), number (5) or a raw kind number, with an optional ":type".
        if (!c.TakePunct(')')) {
            do {
                kvfmt::ImageParameter q;
                if (c.TakePunct('&')) {
                    const std::string k = c.Ident("parameter kind");
                    if (k == "string") q.kind = 2;
                    else if (k == "number") q.kind = 3;
                    else c.Fail("unknown parameter kind &" + k);
                } else if (c.IsIdent()) {
                    const std::string k = c.Ident("parameter kind");
                    if (k == "string") q.kind = 4;
                    else if (k == "number") q.kind = 5;
                    else c.Fail("unknown parameter kind " + k);
                } else {
                    // A raw kind outside 2..5 is stored, but Call later refuses to pass an
                    // argument for it.
                    q.kind = static_cast<uint16_t>(c.Number(0, 65535, "parameter kind"));
                }
                if (c.TakePunct(':')) q.type = static_cast<uint16_t>(c.Number(0, 65535, "parameter type"));
                if (p.parameters.size() >= 32767) c.Fail("more than 32767 parameters");
                p.parameters.push_back(q);
            } while (c.TakePunct(','));
            c.ExpectPunct(')', "after the parameter list");
        }
        while (!c.AtEnd()) {
            const std::string key = c.Ident("attribute");
            c.ExpectPunct('=', "after the attribute name");
            if (key == "returns") {
                p.returnType = static_cast<uint16_t>(c.Number(0, 65535, "return type"));
            } else if (!library && key == "kind") {
                p.kind = static_cast<uint16_t>(c.Number(0, 65535, "prototype kind"));
                if (p.kind == 1) c.Fail("kind 1 is a library prototype: use .library");
            } else if (!library && key == "skip1") {
                p.skipped1 = static_cast<uint16_t>(c.Number(kU16Lo, kU16Hi, "skipped word"));
            } else if (!library && key == "skip2") {
                p.skipped2 = static_cast<uint16_t>(c.Number(kU16Lo, kU16Hi, "skipped word"));
            } else {
                c.Fail("unknown attribute '" + key + "' for " + (library ? ".library" : ".function"));
            }
        }
        // The symbol is defined only after the whole line is parsed. Its value is the prototype's
        // position, which Call stores in extra1.
        Define(c, prototypes_, symbol, static_cast<int>(img_->prototypes.size()), "prototype");
        img_->prototypes.push_back(std::move(p));
    }

    void Segment(Cursor& c)
    {
        if (img_->segments.size() >= 65535) c.Fail("more than 65535 segments");
        kvfmt::ImageSegment s;
        // IsAttribute keeps "skip=" from being taken as a label. A label maps to the segment's
        // index, used by @label operands.
        if (c.IsIdent() && !IsAttribute(c)) Define(c, segments_, c.Ident("label"), static_cast<int>(img_->segments.size()), "segment label");
        while (!c.AtEnd()) {
            const std::string key = c.Ident("attribute");
            c.ExpectPunct('=', "after the attribute name");
            if (key != "skip") c.Fail("unknown attribute '" + key + "' for .segment");
            s.skipped = static_cast<uint16_t>(c.Number(kU16Lo, kU16Hi, "skipped word"));
        }
        // Locals stay in scope across segments, until the next FunctionEnter.
        img_->segments.push_back(std::move(s));
    }

    // entryOpen_ is true only while nothing but local declarations has followed FunctionEnter, so
    // the last statement of the last segment is that FunctionEnter.
    ImageFunctionEntry& OpenEntry(Cursor& c, const char* what)
    {
        if (!entryOpen_) c.Fail(std::string(what) + " must follow FunctionEnter or another local declaration");
        return img_->segments.back().statements.back().entry;
    }

    bool StringOrNumber(Cursor& c)
    {
        const std::string k = c.Ident("string or number");
        if (k != "string" && k != "number") c.Fail("expected string or number, found '" + k + "'");
        return k == "string";
    }

    void Local(Cursor& c)
    {
        ImageFunctionEntry& e = OpenEntry(c, ".local");
        // currentScope_ is valid here, because entryOpen_ is only set after a FunctionEnter has
        // created a scope.
        Scope& scope = scopes_[static_cast<size_t>(currentScope_)];
        // The syntax is ".local string [name] capacity" or ".local number [name]", mirroring the
        // global .string and .number.
        if (StringOrNumber(c)) {
            DeclName n = OptionalName(c, 1);
            const int16_t cap = static_cast<int16_t>(c.Number(-32768, 32767, "capacity"));
            if (e.stringCapacities.size() >= 65535) c.Fail("more than 65535 local strings");
            const int k = static_cast<int>(e.stringCapacities.size());
            e.stringCapacities.push_back(cap);
            // Local names go into the function's scope, not the global tables, so they may reuse
            // global names.
            AddName(c, n, k, e.stringNames, scope.strings, "local string");
        } else {
            DeclName n = OptionalName(c, 0);
            if (e.numberCount >= 65535) c.Fail("more than 65535 local numbers");
            const int k = e.numberCount++;
            AddName(c, n, k, e.numberNames, scope.numbers, "local number");
        }
    }

    // Adds only a name record for a local index; no symbol is created and the index is not
    // checked.
    void LocalName(Cursor& c)
    {
        ImageFunctionEntry& e = OpenEntry(c, ".localname");
        const bool isString = StringOrNumber(c);
        const uint16_t index = static_cast<uint16_t>(c.Number(kU16Lo, kU16Hi, "local index"));
        std::vector<ImageName>& names = isString ? e.stringNames : e.numberNames;
        if (names.size() >= 65535) c.Fail("more than 65535 names");
        names.push_back(ImageName{index, c.String("name")});
    }

    // ---- second pass ------------------------------------------------------

    void SecondPass(PendingStatement& p)
    {
        Cursor c(p.tokens, p.line);
        // Outside any function only globals resolve; scopes_ no longer grows at this point, so the
        // pointer stays valid.
        const Scope* scope = p.scope >= 0 ? &scopes_[static_cast<size_t>(p.scope)] : nullptr;
        ImageStatement& st = img_->segments[p.segment].statements[p.index];
        st.op = ResolveOperation(c);
        bool hasB = false;
        uint16_t b = 0;
        while (IsAttribute(c)) {
            const std::string key = c.Ident("attribute");
            c.ExpectPunct('=', "after the attribute name");
            // b= is the only statement attribute, and only AskOptions accepts it.
            if (key != "b" || st.op != op::AskOptions) c.Fail("unknown attribute '" + key + "'");
            b = static_cast<uint16_t>(c.Number(kU16Lo, kU16Hi, "b"));
            hasB = true;
        }
        // Calls have their own syntax: a prototype, then for FunctionCall a body segment, then the
        // arguments.
        if (st.op == op::LibraryCall || st.op == op::FunctionCall) {
            Call(c, scope, st);
            return;
        }
        // Variables passed as format arguments are written 0x42 and 0x62.
        const bool format = st.op == op::FormatString || st.op == op::FormatMessageBox;
        // Operands past the first two (FormatString) or three (FormatMessageBox) are format
        // arguments.
        const size_t fixed = st.op == op::FormatMessageBox ? 3 : 2;
        if (!c.AtEnd()) {
            do st.operands.push_back(Operand(c, scope, format && st.operands.size() >= fixed));
            while (c.TakePunct(','));
        }
        c.End();
        const int count = static_cast<int>(st.operands.size());
        switch (st.op) {
        case op::AskOptions: {
            // For example, 6 operands give pairs = (6-2)/2 = 2, so extra1 is 2.
            if (count < 2 || count % 2 != 0 || count > 254)
                c.Fail("AskOptions takes an even number of operands, 2 to 254 (2b + 2)");
            const uint16_t pairs = static_cast<uint16_t>((count - 2) / 2);
            // Only the low byte of b is checked, so with 6 operands b=0x0102 is accepted and
            // stored whole.
            if (hasB && (b & 0xFF) != pairs)
                c.Fail("b=" + std::to_string(b) + " does not match " + std::to_string(count) + " operands (low byte must be " +
                       std::to_string(pairs) + ")");
            st.marker1 = 0x20;
            st.extra1 = hasB ? b : pairs;
            break;
        }
        case op::FormatString:
        case op::FormatMessageBox: {
            const bool message = st.op == op::FormatMessageBox;
            const int fixed = message ? 3 : 2;
            // The leading operands are checked by form (high nibble). The format arguments must
            // have one of four exact types; Operand has already turned variables into 0x42 and
            // 0x62.
            if (count < fixed || count > kvfmt::kMaxStatementOperands)
                c.Fail(std::string(message ? "FormatMessageBox" : "FormatString") + " takes " + std::to_string(fixed) +
                       " to 255 operands");
            static const uint8_t kForms259[] = {0x50, 0x60};
            static const uint8_t kForms260[] = {0x40, 0x60, 0x60};
            static const char* kNames259[] = {"a string variable reference", "a string"};
            static const char* kNames260[] = {"a number", "a string", "a string"};
            for (int i = 0; i < count; ++i) {
                const uint8_t type = st.operands[static_cast<size_t>(i)].type;
                if (i < fixed) {
                    if ((type & 0xF0) != (message ? kForms260 : kForms259)[i])
                        c.Fail("operand " + std::to_string(i + 1) + " must be " + (message ? kNames260 : kNames259)[i]);
                } else if (type != 0x41 && type != 0x42 && type != 0x61 && type != 0x62) {
                    c.Fail("format argument " + std::to_string(i + 1 - fixed) +
                           " must be a number (constant or variable, type 0x41/0x42) or a string (type 0x61/0x62)");
                }
            }
            st.marker1 = 0x20;
            // Here extra1 counts every operand, fixed ones included.
            st.extra1 = static_cast<uint16_t>(count);
            break;
        }
        default: {
            const kvfmt::OpInfo* info = kvfmt::OpLookup(st.op);
            if (kvfmt::OpHasOwnLayout(*info)) c.Fail("operation " + std::string(info->name) + " has a layout kvasm cannot write");
            // Other operations must have exactly the operand count the operation table gives.
            if (count != kvfmt::OpOperandCount(*info))
                c.Fail(std::string(info->name) + " takes " + std::to_string(kvfmt::OpOperandCount(*info)) + " operand(s), " +
                       std::to_string(count) + " given");
        }
        }
        // Format statements pass through too, but CheckForms returns at once for them, since their
        // forms were checked above.
        CheckForms(c, st);
    }

    // Each operand must have a form the operation table allows in its
    // position: the engine refuses the script otherwise.
    static void CheckForms(Cursor& c, const ImageStatement& st)
    {
        // Positions are matched by index to the table's operand letters.
        const kvfmt::OpInfo* info = kvfmt::OpLookup(st.op);
        if (!info || st.op == op::FormatString || st.op == op::FormatMessageBox) return;
        for (size_t i = 0; i < st.operands.size(); ++i) {
            const char letter = kvfmt::OpOperandLetter(*info, static_cast<int>(i));
            const uint8_t type = st.operands[i].type;
            if (!kvfmt::OperandFits(letter, type))
                c.Fail("operand " + std::to_string(i + 1) + " of " + info->name + " must be " +
                       kvfmt::OperandLetterMeaning(letter) + ", not " + kvfmt::OperandTypeMeaning(type));
        }
    }

    void Call(Cursor& c, const Scope* scope, ImageStatement& st)
    {
        st.marker1 = 0x80;
        int proto = -1;
        // The prototype is given either as #N, an index checked against the number of declared
        // prototypes, or by its declared symbol.
        if (c.TakePunct('#')) {
            proto = static_cast<int>(c.Number(0, 65535, "prototype number"));
        } else {
            const std::string name = c.Ident("prototype name");
            auto it = prototypes_.find(name);
            if (it == prototypes_.end()) c.Fail("unknown prototype '" + name + "'");
            proto = it->second;
        }
        if (proto >= static_cast<int>(img_->prototypes.size()))
            c.Fail("prototype " + std::to_string(proto) + " does not exist");
        st.extra1 = static_cast<uint16_t>(proto);
        if (st.op == op::FunctionCall) {
            c.ExpectPunct(',', "after the prototype");
            ImageOperand seg = Operand(c, scope);
            // An {0x8x} override changes the type, so it does not pass this check.
            if (seg.type != 0x70) c.Fail("FunctionCall needs the body segment as @label or @number");
            st.marker2 = 0x70;
            st.extra2 = static_cast<uint16_t>(seg.value);
        }
        const auto& params = img_->prototypes[static_cast<size_t>(proto)].parameters;
        // This limit is tested before any argument is read.
        if (params.size() > static_cast<size_t>(kvfmt::kMaxStatementOperands))
            c.Fail("a call can pass at most 255 arguments");
        while (c.TakePunct(',')) st.operands.push_back(Operand(c, scope));
        c.End();
        if (st.operands.size() != params.size())
            c.Fail("prototype takes " + std::to_string(params.size()) + " argument(s), " + std::to_string(st.operands.size()) +
                   " given");
        // Indexed by parameter kind. Only the high nibble is compared, so kind 4 accepts both $var
        // (0x60) and "text" (0x61), and kind 5 both %var (0x40) and 7 (0x41).
        static const uint8_t kForm[] = {0, 0, 0x50, 0x30, 0x60, 0x40};
        static const char* kWhat[] = {"", "", "a string variable reference (&$)", "a number variable reference (&%)",
                                      "a string", "a number"};
        for (size_t i = 0; i < params.size(); ++i) {
            const uint16_t kind = params[i].kind;
            if (kind < 2 || kind > 5) c.Fail("parameter " + std::to_string(i + 1) + " has kind " + std::to_string(kind) + ": it cannot be passed");
            if ((st.operands[i].type & 0xF0) != kForm[kind])
                c.Fail("argument " + std::to_string(i + 1) + " must be " + kWhat[kind]);
        }
    }

    int Variable(Cursor& c, const Scope* scope, bool isString)
    {
        // A local name hides a global of the same name. Local index k becomes kFirstLocalIndex -
        // k, so the first local maps to kFirstLocalIndex itself.
        if (c.IsIdent()) {
            const std::string name = c.Ident("variable");
            if (scope) {
                const auto& locals = isString ? scope->strings : scope->numbers;
                if (auto it = locals.find(name); it != locals.end()) return kFirstLocalIndex - it->second;
            }
            const auto& globals = isString ? globalStrings_ : globalNumbers_;
            if (auto it = globals.find(name); it != globals.end()) return it->second;
            c.Fail(std::string("unknown ") + (isString ? "string" : "number") + " variable '" + name + "'");
        }
        // A raw index is not checked against declarations. 65535 and -1 both become -1 after the
        // int16_t cast.
        return static_cast<int16_t>(c.Number(kU16Lo, kU16Hi, "variable index"));
    }

    ImageOperand Operand(Cursor& c, const Scope* scope, bool formatArgument = false)
    {
        // An optional {N} prefix sets the exact type byte; ApplyTypeByte applies it after the
        // operand is parsed.
        int override = -1;
        if (c.TakePunct('{')) {
            override = static_cast<int>(c.Number(0, 255, "type byte"));
            c.ExpectPunct('}', "after the type byte");
        }
        ImageOperand o;
        const Token* t = c.Peek();
        if (!t) c.Fail("missing operand");
        if (t->kind == Tok::Number) {
            o.type = 0x41;
            // 0xFFFFFFFF and -1 both store as the int32_t -1.
            o.value = static_cast<int32_t>(static_cast<uint32_t>(c.Number(-2147483648LL, 0xFFFFFFFFLL, "constant")));
        } else if (t->kind == Tok::String) {
            o.type = 0x61;
            o.text = c.String("literal");
            if (o.text.size() > kvfmt::kMaxLiteralLength) c.Fail("string literal longer than 1023 bytes");
        } else if (c.TakePunct('%')) {
            o.type = 0x40;
            o.value = Variable(c, scope, false);
        } else if (c.TakePunct('$')) {
            o.type = 0x60;
            o.value = Variable(c, scope, true);
        } else if (c.TakePunct('&')) {
            if (c.TakePunct('%')) {
                o.type = 0x30;
                o.value = Variable(c, scope, false);
            } else if (c.TakePunct('$')) {
                o.type = 0x50;
                o.value = Variable(c, scope, true);
            } else {
                c.Fail("expected % or $ after & (a variable reference)");
            }
        } else if (c.TakePunct('@')) {
            o.type = 0x70;
            if (c.IsIdent()) {
                const std::string label = c.Ident("label");
                auto it = segments_.find(label);
                if (it == segments_.end()) c.Fail("unknown segment label '" + label + "'");
                o.value = it->second;
            } else {
                // A raw segment value is stored unsigned, so -1 becomes 65535, and it is not
                // checked against existing segments.
                o.value = static_cast<uint16_t>(c.Number(kU16Lo, kU16Hi, "raw value"));
            }
        } else if (c.TakePunct('!')) {
            // The range 0..15 keeps the value inside the low nibble; for example !5 gives type
            // 0x95 and value 5.
            o.type = static_cast<uint8_t>(0x90 | c.Number(0, 15, "small immediate"));
            o.value = o.type & 0x0F;
        } else if (c.IsIdent("_")) {
            c.Next("placeholder");
            o.type = 0x10;
            // A bare "_" keeps the default value; "_(n)" stores a byte 0..255.
            if (c.TakePunct('(')) {
                o.value = static_cast<int32_t>(c.Number(0, 255, "placeholder byte"));
                c.ExpectPunct(')', "after the placeholder byte");
            }
        } else {
            c.Fail("expected an operand, found " + Describe(*t));
        }
        // The promotion happens before the override, so a {type} byte is checked against the
        // promoted type.
        if (formatArgument && (o.type == 0x40 || o.type == 0x60)) o.type |= 0x02;
        if (override >= 0) ApplyTypeByte(c, o, static_cast<uint8_t>(override));
        return o;
    }

    // An exact type byte must keep the operand's form (and its size in the file).
    static void ApplyTypeByte(Cursor& c, ImageOperand& o, uint8_t type)
    {
        // The high nibble must stay the same, except that a segment operand (0x70) may become
        // 0x8x.
        const uint8_t form = o.type & 0xF0;
        bool ok = (type & 0xF0) == form || (form == 0x70 && (type & 0xF0) == 0x80);
        // For the 0x40 and 0x60 forms, a low nibble of 1 marks a constant or literal. The override
        // must agree: {0x43} on %x is allowed, {0x41} on %x is rejected.
        if (form == 0x40 || form == 0x60) ok = ok && (((type & 0x0F) == 1) == ((o.type & 0x0F) == 1));
        // A small immediate accepts only its own type byte, so the override cannot change it.
        if (form == 0x90) ok = type == o.type;
        if (!ok) c.Fail("type byte " + Hex(type, 2) + " does not fit this operand's form");
        o.type = type;
    }

    std::string file_;
    ScriptImage* img_;
    // Holds the statements waiting for the second pass, in source order.
    std::vector<PendingStatement> pending_;
    // Maps names to indexes: variables, prototype positions and segment positions.
    std::map<std::string, int> globalStrings_, globalNumbers_, prototypes_, segments_;
    std::vector<Scope> scopes_;
    // Stays -1 until the first FunctionEnter; statements before it see only globals.
    int currentScope_ = -1;
    bool entryOpen_ = false;
    bool openStruct_ = false;
    int structLine_ = 0;
};

}  // namespace

// Returns true on success. On a SourceError it fills *error when error is non-null and returns
// false, leaving the image partly built. Only SourceError is caught.
bool AssembleImage(const std::string& source, const std::string& fileName, kvfmt::ScriptImage* image, std::string* error)
{
    try {
        Assembler(fileName, image).Run(source);
        return true;
    } catch (const SourceError& e) {
        if (error) *error = fileName + ":" + std::to_string(e.line) + ": " + e.what;
        return false;
    }
}

}  // namespace kvasm
