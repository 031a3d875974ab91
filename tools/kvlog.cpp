// kvlog: prints an uninstall log (docs/kvlog.md): the header, the
// information slots and every record, kind by kind in the order they were
// written; as text or, with --json, as one JSON object.  With --plan it
// prints instead what the uninstaller would do with the log, step by step in
// its order, without doing anything (docs/uninstaller.md).  A log the store
// refuses is reported with the store's code and message, exit status 1.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/uninstall_log.h"
#include "uninst/undo_plan.h"

namespace {

// Text form: printable ASCII as is, quote and backslash escaped, any other
// byte as \xNN.
std::string Quote(const char* text, size_t length)
{
    // Unlike the kvasm Quote, newline, tab and carriage return have no short escapes here and come
    // out as \xNN.
    std::string out = "\"";
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out + "\"";
}

// JSON form: each byte of the log's ANSI text is read as the code point of
// the same value (U+0000..U+00FF); control characters and bytes above 0x7E
// are written as \u00XX so the output is plain ASCII.
std::string JsonString(const char* text, size_t length)
{
    std::string out = "\"";
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04X", c);
            out += hex;
        }
    }
    return out + "\"";
}

std::string Number(uint64_t value) { return std::to_string(value); }
// Signed reinterprets the 32 bits, so 0xFFFFFFFF prints as -1.
std::string Signed(uint32_t value) { return std::to_string(static_cast<int32_t>(value)); }

// One record as read: offset comes from LogLastRecordOffset, and mask says which of text, number
// and list the formatters print.
struct Record {
    uint32_t offset = 0;
    unsigned mask = 0;
    std::string text;
    uint32_t number = 0;
    std::vector<std::string> items;
};

// view is the kind table entry and records holds what LogGetOp returned for that kind, in order.
struct Kind {
    kvfmt::LogKindView view{};
    std::vector<Record> records;
};

// isNumber decides whether number or text is printed for the slot.
struct Slot {
    int slot;
    bool isNumber;
    int64_t number;
    std::string text;
};

// This list callback appends one item to the vector passed as context and returns true for every
// item.
bool AppendItem(void* context, const char* item, size_t length)
{
    static_cast<std::vector<std::string>*>(context)->emplace_back(item, length);
    return true;
}

// Reads every record of every kind, in the kind table's order.
int ReadKinds(kvfmt::LogHandle* log, std::vector<Kind>* kinds)
{
    // Each kind is selected by name with LogSetCmd and then read with kLogGetFirst, followed by
    // kLogGetNext until kLogNoMore. Any other code stops the whole read and is returned, leaving
    // in kinds only the kinds that finished.
    for (int i = 0; i < kvfmt::LogKindCount(log); ++i) {
        Kind kind;
        kvfmt::LogKindAt(log, i, &kind.view);
        int rc = kvfmt::LogSetCmd(log, kind.view.name);
        if (rc != kvfmt::kLogOk) return rc;
        for (int which = kvfmt::kLogGetFirst;; which = kvfmt::kLogGetNext) {
            Record r;
            char name[kvfmt::kLogMaxKindName + 1];
            // Each record gets a fresh buffer with its first byte cleared, so a record that fills
            // no text yields an empty string. r.text stops at the first NUL.
            std::vector<char> text(kvfmt::kLogTextBuffer);
            text[0] = '\0';
            rc = kvfmt::LogGetOp(log, name, sizeof name, &r.mask, text.data(), text.size(), &r.number,
                                 AppendItem, &r.items, which);
            if (rc == kvfmt::kLogNoMore) break;
            if (rc != kvfmt::kLogOk) return rc;
            // The offset is taken right after each successful get, so it belongs to the record
            // just read.
            r.offset = kvfmt::LogLastRecordOffset(log);
            r.text = text.data();
            kind.records.push_back(std::move(r));
        }
        kinds->push_back(std::move(kind));
    }
    return kvfmt::kLogOk;
}

std::vector<Slot> ReadSlots(kvfmt::LogHandle* log)
{
    std::vector<Slot> slots;
    std::vector<char> buffer(0x10000);
    // Slots run from 1 to 13. The four numeric slots are queried with no buffer and their return
    // value is kept as the number. Text slots fill a 64 KiB buffer, and a length of zero or below
    // gives empty text.
    for (int slot = 1; slot <= 13; ++slot) {
        Slot s{slot, false, 0, {}};
        if (slot == kvfmt::kLogSlotNumber5 || slot == kvfmt::kLogSlotFlags || slot == kvfmt::kLogSlotNumber7 ||
            slot == kvfmt::kLogSlotRecordCount) {
            s.isNumber = true;
            s.number = kvfmt::LogQueryInfo(log, slot, nullptr, 0);
        } else {
            const int64_t n = kvfmt::LogQueryInfo(log, slot, buffer.data(), buffer.size());
            s.text.assign(buffer.data(), n > 0 ? static_cast<size_t>(n) : 0);
        }
        slots.push_back(std::move(s));
    }
    return slots;
}

std::string Hex32(uint32_t value)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08" PRIX32, value);
    return hex;
}

std::string FormatText(const kvfmt::LogHeaderView& h, const std::vector<Slot>& slots, const std::vector<Kind>& kinds)
{
    std::string out;
    out += "version " + Hex32(h.version) + "\n";
    out += "checksum " + Hex32(h.checksum) + "\n";
    out += "banner " + Quote(h.banner, h.bannerLength) + "\n";
    // The header's numeric fields all go on one line, in the same order as the JSON "header"
    // object.
    out += "header version " + Hex32(h.headerVersion) + " number5 " + Number(h.number5) + " flags " + Number(h.flags) +
           " number7 " + Number(h.number7) + " records " + Number(h.recordCount) + " info-block " + Number(h.infoOffset) +
           " kind-table " + Number(h.kindTableOffset) + "\n";
    for (const Slot& s : slots)
        out += "info " + std::to_string(s.slot) + " " +
               (s.isNumber ? Number(static_cast<uint64_t>(s.number)) : Quote(s.text.data(), s.text.size())) + "\n";
    out += "kinds " + std::to_string(kinds.size()) + "\n";
    for (const Kind& k : kinds) {
        out += "kind " + Quote(k.view.name, std::strlen(k.view.name)) + " index " + Number(k.view.index) + " records " +
               Number(k.view.count) + " first " + Number(k.view.first) + " last " + Number(k.view.last) + "\n";
        for (const Record& r : k.records) {
            out += "  record " + Number(r.offset) + " mask " + Number(r.mask);
            // Each field is printed only when its mask bit is set. A text, number or list that is
            // not flagged is left out even if it was filled.
            if (r.mask & kvfmt::kLogFieldText) out += " text " + Quote(r.text.data(), r.text.size());
            if (r.mask & kvfmt::kLogFieldNumber) out += " number " + Signed(r.number);
            if (r.mask & kvfmt::kLogFieldList) {
                out += " list [";
                for (size_t i = 0; i < r.items.size(); ++i)
                    out += (i ? ", " : "") + Quote(r.items[i].data(), r.items[i].size());
                out += "]";
            }
            out += "\n";
        }
    }
    return out;
}

std::string FormatJson(const kvfmt::LogHeaderView& h, const std::vector<Slot>& slots, const std::vector<Kind>& kinds)
{
    std::string out = "{\n";
    out += "  \"version\": " + Number(h.version) + ",\n";
    out += "  \"checksum\": " + Number(h.checksum) + ",\n";
    out += "  \"banner\": " + JsonString(h.banner, h.bannerLength) + ",\n";
    out += "  \"header\": {\"version\": " + Number(h.headerVersion) + ", \"number5\": " + Number(h.number5) +
           ", \"flags\": " + Number(h.flags) + ", \"number7\": " + Number(h.number7) + ", \"records\": " +
           Number(h.recordCount) + ", \"infoOffset\": " + Number(h.infoOffset) + ", \"kindTableOffset\": " +
           Number(h.kindTableOffset) + "},\n";
    out += "  \"info\": {";
    for (size_t i = 0; i < slots.size(); ++i) {
        const Slot& s = slots[i];
        out += (i ? ", " : "") + std::string("\"") + std::to_string(s.slot) + "\": " +
               (s.isNumber ? Number(static_cast<uint64_t>(s.number)) : JsonString(s.text.data(), s.text.size()));
    }
    out += "},\n";
    out += "  \"kinds\": [";
    for (size_t i = 0; i < kinds.size(); ++i) {
        const Kind& k = kinds[i];
        // The comma comes before every element except the first, so the array never ends with a
        // comma.
        out += i ? ",\n" : "\n";
        out += "    {\"name\": " + JsonString(k.view.name, std::strlen(k.view.name)) + ", \"index\": " +
               Number(k.view.index) + ", \"count\": " + Number(k.view.count) + ", \"first\": " + Number(k.view.first) +
               ", \"last\": " + Number(k.view.last) + ", \"records\": [";
        for (size_t j = 0; j < k.records.size(); ++j) {
            const Record& r = k.records[j];
            out += j ? ",\n" : "\n";
            out += "      {\"offset\": " + Number(r.offset) + ", \"mask\": " + Number(r.mask);
            if (r.mask & kvfmt::kLogFieldText) out += ", \"text\": " + JsonString(r.text.data(), r.text.size());
            if (r.mask & kvfmt::kLogFieldNumber) out += ", \"number\": " + Signed(r.number);
            if (r.mask & kvfmt::kLogFieldList) {
                out += ", \"list\": [";
                for (size_t n = 0; n < r.items.size(); ++n)
                    out += (n ? ", " : "") + JsonString(r.items[n].data(), r.items[n].size());
                out += "]";
            }
            out += "}";
        }
        // An empty kind closes its records on the same line, while a non-empty one closes on a new
        // indented line.
        out += k.records.empty() ? "]}" : "\n    ]}";
    }
    out += kinds.empty() ? "]\n" : "\n  ]\n";
    out += "}\n";
    return out;
}

// The uninstaller's plan for a log, one numbered step a line.  The Windows
// and system directories are taken as those of a default Wine prefix.
int PrintPlan(const char* path)
{
    kvun::PlanContext ctx;
    // These fixed directories are used to resolve what the plan describes. The log itself is never
    // opened for writing.
    ctx.windowsDir = "C:\\windows";
    ctx.systemDir = "C:\\windows\\system32";
    ctx.logPath = path;
    kvun::Plan plan;
    if (!kvun::PlanFromLog(ctx, &plan)) {
        std::fprintf(stderr, "kvlog: %s: refused (%d): %s\n", path, plan.error, plan.errorText.c_str());
        return 1;
    }
    std::printf("plan for %s %s (%zu steps)\n", plan.product.c_str(), plan.version.c_str(), plan.actions.size());
    for (size_t i = 0; i < plan.actions.size(); ++i)
        std::printf("%4zu %s\n", i + 1, kvun::Describe(plan.actions[i]).c_str());
    // The exit status is 1 when stdout cannot be flushed, so a full or closed pipe is reported.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int Usage()
{
    // Status 2 is for bad usage, apart from the status 1 used for a refused log.
    std::fprintf(stderr, "usage: kvlog [--json | --plan] LOGFILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    bool json = false, plan = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        // Each of --json and --plan is accepted only if neither has been seen. A repeated option,
        // both options together, any other dash argument or a second path all lead to Usage. A
        // lone "-" is taken as the path.
        if (std::strcmp(argv[i], "--json") == 0 && !json && !plan) json = true;
        else if (std::strcmp(argv[i], "--plan") == 0 && !json && !plan) plan = true;
        else if (argv[i][0] == '-' && argv[i][1] != '\0') return Usage();
        else if (path == nullptr) path = argv[i];
        else return Usage();
    }
    if (path == nullptr) return Usage();
    // --plan goes straight to the planner and never opens the log through LogCreate.
    if (plan) return PrintPlan(path);

    kvfmt::LogHandle* log = kvfmt::LogCreate(0, path, kvfmt::kLogModeRead);
    if (log == nullptr) {
        const int rc = kvfmt::LogError();
        std::fprintf(stderr, "kvlog: %s: error %d: %s\n", path, rc, kvfmt::LogErrorMessage(rc));
        return 1;
    }
    kvfmt::LogHeaderView header{};
    kvfmt::LogGetHeader(log, &header);
    std::vector<Kind> kinds;
    // ReadSlots runs even when ReadKinds failed, but output is built only when every kind was
    // read. The handle is destroyed before the error is reported.
    const int rc = ReadKinds(log, &kinds);
    const std::vector<Slot> slots = ReadSlots(log);
    const std::string out = rc != kvfmt::kLogOk ? std::string()
                            : json             ? FormatJson(header, slots, kinds)
                                               : FormatText(header, slots, kinds);
    kvfmt::LogDestroy(log);
    if (rc != kvfmt::kLogOk) {
        std::fprintf(stderr, "kvlog: %s: error %d: %s\n", path, rc, kvfmt::LogErrorMessage(rc));
        return 1;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
