// Loading a script file into a ScriptImage (through the shared parser) and
// writing an image back to bytes.
#include "formats/script_image.h"

#include "formats/op_numbers.h"

namespace kvfmt {
namespace {

// Reads a little-endian word as signed, so a stored 0xFFFF becomes -1; the writer casts it back to
// u16, which restores the same two bytes.
int16_t Get16s(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

// Builds the image from the parser's callbacks.
class ImageBuilder final : public ScriptVisitor {
public:
    // The builder only appends to the image's vectors, so it depends on LoadScriptImage having
    // reset the image before parsing.
    explicit ImageBuilder(ScriptImage* image) : img_(image) {}

    bool OnHeader(const HeaderView& h) override
    {
        img_->version = h.version;
        img_->checksumPresent = h.checksumPresent;
        img_->checksum = h.checksum;
        // Keeps the header bytes past the fixed 12, so the writer can recompute the header length
        // as 12 plus this size.
        img_->headerExtra.assign(h.extra, h.extra + h.extraLength);
        return true;
    }
    bool OnSkippedBlock(const uint8_t* bytes, uint8_t length) override
    {
        img_->skippedBlock.assign(bytes, bytes + length);
        return true;
    }
    bool OnSegmentCount(uint16_t count) override
    {
        // This only reserves space: one segment is appended per OnSegment, and the writer emits
        // the vector's size as the segment count.
        img_->segments.reserve(count);
        return true;
    }
    bool OnStringVariables(uint16_t count, const uint8_t* capacities) override
    {
        // `capacities` holds count two-byte values, so the i-th one starts at offset 2 * i.
        for (uint16_t i = 0; i < count; ++i) img_->stringCapacities.push_back(Get16s(capacities + 2 * i));
        return true;
    }
    bool OnStringName(const NameView& n) override
    {
        img_->stringNames.push_back(Name(n));
        return true;
    }
    bool OnNumberVariables(uint16_t count) override
    {
        img_->numberCount = count;
        return true;
    }
    bool OnNumberName(const NameView& n) override
    {
        img_->numberNames.push_back(Name(n));
        return true;
    }
    // The member count is not stored; the writer emits members.size() instead, which matches when
    // every member is delivered.
    bool OnStructType(uint16_t skipped, const char* name, uint16_t nameLength, int16_t) override
    {
        ImageStruct s;
        s.skipped = skipped;
        s.name.assign(name, nameLength);
        img_->structs.push_back(std::move(s));
        return true;
    }
    bool OnStructMember(const StructMemberView& m) override
    {
        // Attaches the member to the struct pushed last, so it relies on each struct's members
        // arriving right after its OnStructType.
        img_->structs.back().members.push_back(ImageMember{m.type, m.size, std::string(m.name, m.nameLength)});
        return true;
    }
    // p.number is not kept; the writer emits prototypes in the order they were received.
    bool OnPrototype(const PrototypeView& p) override
    {
        ImagePrototype out;
        out.kind = p.kind;
        out.returnType = p.returnType;
        // Kind 1 carries library and function names, and other kinds carry two skipped words; the
        // writer makes the same test, so either form round-trips.
        if (p.kind == 1) {
            out.library.assign(p.library, p.libraryLength);
            out.function.assign(p.function, p.functionLength);
        } else {
            out.skipped1 = p.skipped1;
            out.skipped2 = p.skipped2;
        }
        for (uint16_t i = 0; i < p.parameterCount; ++i) {
            // Each parameter is four bytes: a u16 kind, then a u16 type.
            const uint8_t* q = p.parameters + 4 * i;
            out.parameters.push_back(ImageParameter{static_cast<uint16_t>(q[0] | (q[1] << 8)),
                                                    static_cast<uint16_t>(q[2] | (q[3] << 8))});
        }
        img_->prototypes.push_back(std::move(out));
        return true;
    }
    // The segment index is dropped because segments are written back in vector order.
    bool OnSegment(uint16_t, uint16_t skipped, uint16_t statementCount) override
    {
        ImageSegment s;
        s.skipped = skipped;
        s.statements.reserve(statementCount);
        img_->segments.push_back(std::move(s));
        return true;
    }
    // Copies every marker and extra field as given; the writer then emits only those that the
    // statement's operation uses.
    bool OnStatement(const StatementView& v) override
    {
        ImageStatement st;
        st.op = v.op;
        st.marker1 = v.marker1;
        st.marker2 = v.marker2;
        st.extra1 = v.extra1;
        st.extra2 = v.extra2;
        for (int i = 0; i < v.operandCount; ++i) {
            const OperandView& o = v.operands[i];
            ImageOperand out;
            out.type = o.type;
            out.value = o.value;
            // Only a literal 0x61 operand has text; for the others the text stays empty.
            if (o.text) out.text.assign(o.text, o.textLength);
            st.operands.push_back(std::move(out));
        }
        // entry is set only for operation 182; its local names arrive afterwards through
        // OnLocalName.
        if (v.entry) {
            st.entry.word = v.entry->word;
            for (uint16_t i = 0; i < v.entry->stringCount; ++i)
                st.entry.stringCapacities.push_back(Get16s(v.entry->stringCapacities + 2 * i));
            st.entry.numberCount = v.entry->numberCount;
        }
        img_->segments.back().statements.push_back(std::move(st));
        return true;
    }
    bool OnLocalName(bool isString, const NameView& n) override
    {
        // Adds each name to the entry of the statement appended last, so names must arrive after
        // their 182 statement and before the next statement.
        ImageFunctionEntry& e = img_->segments.back().statements.back().entry;
        (isString ? e.stringNames : e.numberNames).push_back(Name(n));
        return true;
    }
    bool OnTrailingBytes(const uint8_t* bytes, size_t length) override
    {
        img_->trailing.assign(bytes, bytes + length);
        return true;
    }

private:
    // Copies the text, because NameView points into the caller's buffer and is valid only during
    // the callback.
    static ImageName Name(const NameView& n) { return ImageName{n.index, std::string(n.text, n.length)}; }
    ScriptImage* img_;
};

// Appends fields in the file's little-endian layout, mirroring the order in which the parser reads
// them.
class Writer {
public:
    void U8(uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
    void U16(uint32_t v)
    {
        U8(v);
        U8(v >> 8);
    }
    // Writes the low word first: 0x11223344 becomes the bytes 44 33 22 11.
    void U32(uint32_t v)
    {
        U16(v);
        U16(v >> 16);
    }
    void Bytes(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    }
    // A counted string is a u16 length followed by the bytes, with no terminator.
    void Counted(const std::string& s)
    {
        U16(static_cast<uint32_t>(s.size()));
        Bytes(s.data(), s.size());
    }
    // A name list is a u16 count, then a u16 index and a counted text for each name.
    void Names(const std::vector<ImageName>& names)
    {
        U16(static_cast<uint32_t>(names.size()));
        for (const ImageName& n : names) {
            U16(n.index);
            Counted(n.text);
        }
    }
    // The layout is chosen by the high nibble of the type byte; a 0x9_ operand keeps its value in
    // the low nibble, so nothing follows its type byte.
    void Operand(const ImageOperand& o)
    {
        U8(o.type);
        const uint32_t v = static_cast<uint32_t>(o.value);
        switch (o.type & 0xF0) {
        // A placeholder's value holds the one ignored byte read from the file.
        case kFormPlaceholder: U8(v); break;
        case kFormNumber:
            if ((o.type & 0x0F) == 1) U32(v);
            else U16(v);
            break;
        case kFormString:
            if ((o.type & 0x0F) == 1) Counted(o.text);
            else U16(v);
            break;
        case kFormSmall: break;
        // References are sign-extended and raw values zero-extended on load, but the low 16 bits
        // give back the stored word in both cases.
        default: U16(v); break;  // references, indices and raw values
        }
    }
    void Statement(const ImageStatement& s)
    {
        U16(s.op);
        switch (s.op) {
        // These operations carry one marker byte and one word before their operands.
        case op::AskOptions: case op::FormatString: case op::FormatMessageBox: case op::LibraryCall:
            U8(s.marker1);
            U16(s.extra1);
            break;
        // This operation has two marker-and-word pairs, written in order.
        case op::FunctionCall:
            U8(s.marker1);
            U16(s.extra1);
            U8(s.marker2);
            U16(s.extra2);
            break;
        // The return skips the operand loop, since this layout ends with the local declarations.
        case op::FunctionEnter: {
            const ImageFunctionEntry& e = s.entry;
            U16(e.word);
            U16(static_cast<uint32_t>(e.stringCapacities.size()));
            for (int16_t c : e.stringCapacities) U16(static_cast<uint16_t>(c));
            Names(e.stringNames);
            U16(e.numberCount);
            Names(e.numberNames);
            return;
        }
        default: break;
        }
        for (const ImageOperand& o : s.operands) Operand(o);
    }
    std::vector<uint8_t> out;
};

}  // namespace

bool LoadScriptImage(const uint8_t* data, size_t size, ScriptImage* image, ParseResult* result)
{
    *image = ScriptImage{};
    ImageBuilder builder(image);
    // Passing true verifies the checksum only when the file marks it as present.
    ParseResult r = ParseScript(data, size, &builder, true);
    if (result) *result = r;
    // On failure the image keeps whatever the builder had appended before parsing stopped.
    return r.error == ScriptError::None;
}

std::vector<uint8_t> WriteScriptImage(const ScriptImage& img)
{
    Writer w;
    // For example, 4 extra header bytes give a header length of 16.
    const uint16_t headerLength = static_cast<uint16_t>(kScriptFixedHeader + img.headerExtra.size());
    w.U16(kScriptMagic);
    w.U16(headerLength);
    w.U16(static_cast<uint16_t>(img.version));
    w.U16(img.checksumPresent);
    w.U32(img.checksum);  // replaced below when the checksum is present
    w.Bytes(img.headerExtra.data(), img.headerExtra.size());

    // The skipped block's length is a single byte, so the block must stay within 255 bytes.
    w.U8(static_cast<uint32_t>(img.skippedBlock.size()));
    w.Bytes(img.skippedBlock.data(), img.skippedBlock.size());
    // The segment count comes before the variable sections, even though the segments themselves
    // are written last.
    w.U16(static_cast<uint32_t>(img.segments.size()));
    w.U16(static_cast<uint32_t>(img.stringCapacities.size()));
    for (int16_t c : img.stringCapacities) w.U16(static_cast<uint16_t>(c));
    w.Names(img.stringNames);
    w.U16(img.numberCount);
    w.Names(img.numberNames);

    w.U16(static_cast<uint32_t>(img.structs.size()));
    for (const ImageStruct& s : img.structs) {
        w.U16(s.skipped);
        w.Counted(s.name);
        w.U16(static_cast<uint32_t>(s.members.size()));
        for (const ImageMember& m : s.members) {
            w.U16(m.type);
            w.U16(m.size);
            w.Counted(m.name);
        }
    }

    w.U16(static_cast<uint32_t>(img.prototypes.size()));
    for (const ImagePrototype& p : img.prototypes) {
        w.U16(p.kind);
        w.U16(p.returnType);
        if (p.kind == 1) {
            w.Counted(p.library);
            w.Counted(p.function);
        } else {
            w.U16(p.skipped1);
            w.U16(p.skipped2);
        }
        w.U16(static_cast<uint32_t>(p.parameters.size()));
        for (const ImageParameter& q : p.parameters) {
            w.U16(q.kind);
            w.U16(q.type);
        }
    }

    for (const ImageSegment& s : img.segments) {
        w.U16(s.skipped);
        w.U16(static_cast<uint32_t>(s.statements.size()));
        for (const ImageStatement& st : s.statements) w.Statement(st);
    }
    // The trailing bytes are appended before the checksum is computed, so they count toward it.
    w.Bytes(img.trailing.data(), img.trailing.size());

    // The sum covers headerLength through the end and goes into bytes 8..11, after the four
    // leading words, low byte first.
    if (img.checksumPresent != 0) {
        const uint32_t sum = ScriptChecksum(w.out.data(), w.out.size(), headerLength);
        for (int i = 0; i < 4; ++i) w.out[8 + i] = static_cast<uint8_t>(sum >> (8 * i));
    }
    return w.out;
}

}  // namespace kvfmt
