// The kvasm disassembler: a script file to source text that assembles back
// to the identical bytes.  Every value the file holds is written out: names
// in file order, skipped words, exact type bytes where they are not the
// ones the assembler would choose.
#include <map>
#include <set>

#include "formats/op_table.h"
#include "tools/kvasm_lib.h"
#include "tools/kvasm_text.h"

namespace kvasm {
namespace {

using kvfmt::ImageName;
using kvfmt::ImageOperand;
using kvfmt::ImageStatement;
using kvfmt::ScriptImage;

// Names that are symbols in one table (variables of one kind, in one scope).
struct SymbolTable {
    // byIndex maps a variable index to its symbol, and names holds every symbol already given out,
    // so within one table a text names at most one index and an index has at most one symbol.
    std::map<int, std::string> byIndex;
    std::set<std::string> names;

    // `text` becomes the symbol of `index` when it is an identifier not yet used.
    bool TryDefine(int index, const std::string& text)
    {
        // TryDefine refuses three cases: text that is not an identifier, text another index
        // already uses, and a second name for an index that already has one. For example, if index
        // 3 is "count", a later record "count" for index 5 returns false and the caller shows that
        // record quoted.
        if (!IsIdentifier(text) || names.count(text) || byIndex.count(index)) return false;
        names.insert(text);
        byIndex[index] = text;
        return true;
    }
};

// Disassembler walks one parsed image and appends text to out_. Later phases read tables that
// earlier phases fill, so each instance is used for a single Run.
class Disassembler {
public:
    explicit Disassembler(const ScriptImage& img) : img_(img) {}

    std::string Run()
    {
        // The order matters. The global Declarations calls fill globalStrings_ and globalNumbers_,
        // which Variable reads. Prototypes fills prototypeNames_, which call statements index
        // into. Both must run before any segment is printed.
        Header();
        Declarations("", img_.stringCapacities.size(), &img_.stringCapacities, img_.stringNames, globalStrings_,
                     ".string", ".strname");
        Declarations("", img_.numberCount, nullptr, img_.numberNames, globalNumbers_, ".number", ".numname");
        Structures();
        Prototypes();
        for (size_t s = 0; s < img_.segments.size(); ++s) Segment(s);
        return out_;
    }

private:
    void Line(const std::string& s) { out_ += s + "\n"; }

    void Header()
    {
        // This line is only a count summary. The values that matter are on the lines after it.
        Line("; kvasm disassembly: " + std::to_string(img_.segments.size()) + " segment(s), " +
             std::to_string(img_.prototypes.size()) + " prototype(s)");
        Line(".version " + std::to_string(img_.version));
        // A checksumPresent of 0 prints "off" and 1 prints plain "on". Any other value keeps its
        // exact word, so 2 gives ".checksum on word=2". When the checksum is off, a nonzero stored
        // checksum is still written as 8 hex digits.
        if (img_.checksumPresent != 0)
            Line(".checksum on" + (img_.checksumPresent != 1 ? " word=" + std::to_string(img_.checksumPresent) : ""));
        else
            Line(".checksum off" + (img_.checksum != 0 ? " stored=" + Hex(img_.checksum, 8) : ""));
        // Raw byte blocks go through Quote, so bytes that are not printable come out as \xNN
        // escapes inside one string.
        if (!img_.headerExtra.empty()) Line(".header " + Quote(Bytes(img_.headerExtra)));
        if (!img_.skippedBlock.empty()) Line(".skipped " + Quote(Bytes(img_.skippedBlock)));
        if (!img_.trailing.empty()) Line(".trailing " + Quote(Bytes(img_.trailing)));
        Line("");
    }

    // Bytes copies each byte into a char, so Quote can take it as a string.
    static std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

    // Declaration lines for `count` variables and their name records,
    // interleaved so that both keep their file order: a name record for the
    // variable being declared joins its declaration line, any other becomes
    // an explicit name line.
    void Declarations(const std::string& indent, size_t count, const std::vector<int16_t>* capacities,
                      const std::vector<ImageName>& names, SymbolTable& symbols, const std::string& decl,
                      const std::string& nameDecl)
    {
        // This is a two-cursor merge: i walks the variables and j walks the name records. With
        // count 3 and names {0,"a"},{0,"b"},{5,"c"} the output is ".string a", then ".strname 0
        // "b"" because index 0 is already behind i, then two bare declarations, then ".strname 5
        // "c"" once i has reached count.
        size_t i = 0, j = 0;
        while (i < count || j < names.size()) {
            const bool haveName = j < names.size();
            if (i < count && haveName && names[j].index == i) {
                const std::string& text = names[j].text;
                // A name that TryDefine refuses still rides on its declaration line, but quoted.
                // Operands that use that variable then print its number instead.
                const std::string shown = symbols.TryDefine(static_cast<int>(i), text) ? text : Quote(text);
                Line(indent + decl + " " + shown + Capacity(capacities, i));
                ++i;
                ++j;
            } else if (i < count && (!haveName || names[j].index > i)) {
                Line(indent + decl + Capacity(capacities, i));
                ++i;
            } else {
                Line(indent + nameDecl + " " + std::to_string(names[j].index) + " " + Quote(names[j].text));
                ++j;
            }
        }
    }

    // Capacities run in step with the variable indexes. Number variables pass null, so their
    // declarations carry no capacity.
    static std::string Capacity(const std::vector<int16_t>* capacities, size_t i)
    {
        return capacities ? " " + std::to_string((*capacities)[i]) : "";
    }

    // Identifiers are written bare and any other text is quoted, so names with spaces or non-ASCII
    // bytes stay intact.
    static std::string Name(const std::string& text) { return IsIdentifier(text) ? text : Quote(text); }

    void Structures()
    {
        // A blank separator is written only when declarations or structs will have printed
        // something before it.
        if (!img_.structs.empty() || img_.stringCapacities.size() || img_.numberCount) Line("");
        for (const kvfmt::ImageStruct& s : img_.structs) {
            // skip= appears only when the skipped word is nonzero, which keeps a value the struct
            // does not otherwise use.
            Line(".struct " + Name(s.name) + (s.skipped ? " skip=" + std::to_string(s.skipped) : ""));
            for (const kvfmt::ImageMember& m : s.members)
                Line("  .member " + Name(m.name) + " " + std::to_string(m.type) + " " +
                     std::to_string(static_cast<int16_t>(m.size)));
            Line(".end");
        }
    }

    void Prototypes()
    {
        if (!img_.structs.empty()) Line("");
        // used holds every prototype symbol assigned so far. Call statements refer to prototypes
        // by these symbols, so each one must be distinct.
        std::set<std::string> used;
        for (size_t i = 0; i < img_.prototypes.size(); ++i) {
            const kvfmt::ImagePrototype& p = img_.prototypes[i];
            std::string symbol;
            // Only a library prototype (kind 1) may use its function name, and only when that name
            // is an identifier not yet taken. Otherwise the symbol is "proto<i>" or "func<i>",
            // with "_n" appended until it is free. Prototype 2 whose name is taken becomes
            // "proto2", or "proto2_1" if "proto2" is also taken.
            if (p.kind == 1 && IsIdentifier(p.function) && !used.count(p.function)) symbol = p.function;
            for (int n = 0; symbol.empty() || used.count(symbol); ++n)
                symbol = std::string(p.kind == 1 ? "proto" : "func") + std::to_string(i) + (n ? "_" + std::to_string(n) : "");
            used.insert(symbol);
            prototypeNames_.push_back(symbol);

            std::string line;
            if (p.kind == 1) {
                // The symbol is written only when it differs from the function name.
                line = ".library " + (symbol == p.function ? "" : symbol + " ") + Quote(p.library) + " " + Quote(p.function);
            } else {
                line = ".function " + symbol;
            }
            line += " (";
            for (size_t k = 0; k < p.parameters.size(); ++k) {
                const kvfmt::ImageParameter& q = p.parameters[k];
                if (k) line += ", ";
                // Parameter kinds 2 to 5 print by name and any other kind prints as its number.
                // The type follows a colon only when it is nonzero.
                const char* kind = ParameterKindName(q.kind);
                line += kind ? kind : std::to_string(q.kind);
                if (q.type) line += ":" + std::to_string(q.type);
            }
            line += ") returns=" + std::to_string(p.returnType);
            // Non-library prototypes record a nonzero kind and the two skipped words only when
            // they are nonzero. Library prototypes print none of these fields.
            if (p.kind != 1) {
                if (p.kind) line += " kind=" + std::to_string(p.kind);
                if (p.skipped1) line += " skip1=" + std::to_string(p.skipped1);
                if (p.skipped2) line += " skip2=" + std::to_string(p.skipped2);
            }
            Line(line);
        }
    }

    // Segments are labelled by position: S0, S1, and so on. Target() uses the same labels for
    // operands.
    static std::string SegmentLabel(size_t s) { return "S" + std::to_string(s); }

    void Segment(size_t s)
    {
        const kvfmt::ImageSegment& seg = img_.segments[s];
        Line("");
        Line(".segment " + SegmentLabel(s) + (seg.skipped ? " skip=" + std::to_string(seg.skipped) : ""));
        for (const ImageStatement& st : seg.statements) Statement(st);
    }

    // A table name is used only if looking that name up again gives back the same number.
    // Otherwise the operation prints as "op<number>", so an empty or shared name never stands for
    // a different operation.
    static std::string OpName(uint16_t op)
    {
        const kvfmt::OpInfo* info = kvfmt::OpLookup(op);
        if (info && info->name && info->name[0]) {
            const kvfmt::OpInfo* back = kvfmt::OpFind(info->name);
            if (back && back->number == op) return info->name;
        }
        return "op" + std::to_string(op);
    }

    void Statement(const ImageStatement& st)
    {
        std::string line = "  " + OpName(st.op);
        // FunctionEnter prints its entry word only when it is not 0x10. It then resets the local
        // symbol tables, so names from the previous function cannot leak in. Its local
        // declarations replace an operand list, and the early return skips the operand code.
        if (st.op == op::FunctionEnter) {
            if (st.entry.word != 0x10) line += " word=" + Hex(st.entry.word, 4);
            Line(line);
            localStrings_ = SymbolTable{};
            localNumbers_ = SymbolTable{};
            const kvfmt::ImageFunctionEntry& e = st.entry;
            Declarations("  ", e.stringCapacities.size(), &e.stringCapacities, e.stringNames, localStrings_,
                         ".local string", ".localname string");
            Declarations("  ", e.numberCount, nullptr, e.numberNames, localNumbers_, ".local number", ".localname number");
            return;
        }
        std::vector<std::string> items;
        // AskOptions shows extra1 as b= only when its high byte is nonzero.
        if (st.op == op::AskOptions && (st.extra1 >> 8) != 0) line += " b=" + Hex(st.extra1, 4);
        if (st.op == op::LibraryCall || st.op == op::FunctionCall) {
            // extra1 indexes prototypeNames_, which Prototypes has already filled. A FunctionCall
            // also carries a target in extra2, written with '@'.
            items.push_back(prototypeNames_[st.extra1]);
            if (st.op == op::FunctionCall) items.push_back("@" + Target(st.extra2));
        }
        // The first operand of a jump or subroutine call is a segment target. For the format
        // operations, operands after the fixed ones count as format arguments; there are 3 fixed
        // ones for FormatMessageBox and 2 for FormatString. Being a format argument changes the
        // canonical type.
        const bool jump = st.op == op::JumpTo || st.op == op::JumpIfCompare || st.op == op::SubroutineCall;
        const bool format = st.op == op::FormatString || st.op == op::FormatMessageBox;
        const size_t fixed = st.op == op::FormatMessageBox ? 3 : 2;
        for (size_t i = 0; i < st.operands.size(); ++i)
            items.push_back(Operand(st.operands[i], jump && i == 0, format && i >= fixed));
        // The first item follows a space and the rest follow ", ".
        for (size_t i = 0; i < items.size(); ++i) line += (i ? ", " : " ") + items[i];
        Line(line);
    }

    // Target keeps only the low 16 bits of the value. A value that names an existing segment
    // prints as its label, so 1 with three segments gives "S1", while 5 stays "5".
    std::string Target(int32_t value) const
    {
        const uint16_t v = static_cast<uint16_t>(value);
        return v < img_.segments.size() ? SegmentLabel(v) : std::to_string(v);
    }

    // The type byte the assembler writes for an operand of this form.
    static uint8_t CanonicalType(uint8_t type, bool formatArgument)
    {
        // Forms 0x40 and 0x60 keep the low nibble 1 (a literal). Otherwise their low nibble
        // becomes 0, or 2 for a format argument. So 0x42 is canonical as a format argument but
        // gets a {0x42} prefix anywhere else. Form 0x80 maps to 0x70, so an 0x80 operand always
        // carries a prefix. Form 0x90 is its own canonical type, and every other form drops its
        // low nibble.
        const uint8_t form = type & 0xF0, low = type & 0x0F;
        const uint8_t variable = formatArgument ? 0x02 : 0x00;
        switch (form) {
        case 0x40: return low == 1 ? 0x41 : 0x40 | variable;
        case 0x60: return low == 1 ? 0x61 : 0x60 | variable;
        case 0x80: return 0x70;  // written with '@', which gives 0x70
        case 0x90: return type;
        default: return form;
        }
    }

    // Variable reads the value as signed 16 bits. Values at or below -101 are locals, numbered
    // -101 - v, so -103 is local 2. Values from 0 up are globals. Indexes between -100 and -1, and
    // any index without a usable symbol, print as plain numbers.
    std::string Variable(int32_t value, bool isString) const
    {
        const int v = static_cast<int16_t>(value);
        const SymbolTable& locals = isString ? localStrings_ : localNumbers_;
        const SymbolTable& globals = isString ? globalStrings_ : globalNumbers_;
        if (v <= kFirstLocalIndex) {
            auto it = locals.byIndex.find(kFirstLocalIndex - v);
            if (it != locals.byIndex.end()) return it->second;
        } else if (v >= 0) {
            // A global is named only when no local of that name hides it.
            auto it = globals.byIndex.find(v);
            if (it != globals.byIndex.end() && !locals.names.count(it->second)) return it->second;
        }
        return std::to_string(v);
    }

    std::string Operand(const ImageOperand& o, bool segmentTarget, bool formatArgument) const
    {
        const uint8_t form = o.type & 0xF0;
        // The {0xNN} prefix appears only when the stored type byte differs from the canonical one.
        // This keeps the exact byte in the text.
        std::string prefix = o.type != CanonicalType(o.type, formatArgument) ? "{" + Hex(o.type, 2) + "}" : "";
        switch (form) {
        // Form 0x10 prints "_", followed by its value in parentheses when that value is nonzero.
        case 0x10: return prefix + "_" + (o.value ? "(" + std::to_string(o.value) + ")" : "");
        case 0x30: return prefix + "&%" + Variable(o.value, false);
        case 0x40: return prefix + ((o.type & 0x0F) == 1 ? std::to_string(o.value) : "%" + Variable(o.value, false));
        case 0x50: return prefix + "&$" + Variable(o.value, true);
        // With low nibble 1 the operand is literal text and prints quoted. Otherwise it is a
        // string variable and prints after '$'.
        case 0x60: return prefix + ((o.type & 0x0F) == 1 ? Quote(o.text) : "$" + Variable(o.value, true));
        // Forms 0x70 and 0x80 both print with '@'. The value shows as a segment label only in a
        // jump's target position, and as a plain 16-bit number everywhere else.
        case 0x70:
        case 0x80:
            return prefix + "@" + (segmentTarget ? Target(o.value) : std::to_string(static_cast<uint16_t>(o.value)));
        // Any other form prints only its low nibble after '!'.
        default: return prefix + "!" + std::to_string(o.type & 0x0F);
        }
    }

    // img_ is a reference, so the image must outlive the Disassembler. In Disassemble the image
    // lives on the stack across the whole Run.
    const ScriptImage& img_;
    std::string out_;
    SymbolTable globalStrings_, globalNumbers_, localStrings_, localNumbers_;
    std::vector<std::string> prototypeNames_;
};

}  // namespace

// The text is written only after a successful parse. error may be null and is then left alone, but
// text must point somewhere.
bool Disassemble(const uint8_t* data, size_t size, std::string* text, std::string* error)
{
    ScriptImage image;
    kvfmt::ParseResult result{};
    if (!kvfmt::LoadScriptImage(data, size, &image, &result)) {
        if (error) *error = DescribeParseError(result);
        return false;
    }
    *text = Disassembler(image).Run();
    return true;
}

}  // namespace kvasm
