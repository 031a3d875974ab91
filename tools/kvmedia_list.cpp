// The text listing of a media read back: volumes, the component tree with
// selection, destination and requirements, file groups, setup types, text
// substitution, shortcut and registry sections and the file entries.
#include <cstdio>
#include <ostream>
#include <set>

#include "tools/kvmedia_lib.h"

namespace kvmedia {

using namespace kvfmt;

namespace {

// Printable ASCII as is, quote and backslash escaped, other bytes as \xNN.
std::string Quote(const std::string& text)
{
    // Bytes are taken as unsigned char, so bytes from 0x80 up print as \x80..\xFF. For example,
    // a"b followed by a newline prints as "a\"b\x0A".
    std::string out = "\"";
    for (unsigned char c : text) {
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

std::string Hex(uint32_t v)
{
    char buf[16];
    // Uppercase hex without padding: 255 gives 0xFF.
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

std::string Join(const std::vector<std::string>& names)
{
    // An empty name prints as (none) and an empty list as "-". The separator is added only once
    // out is non-empty, so {"", "x"} gives "(none), x".
    std::string out;
    for (const auto& n : names)
        out += (out.empty() ? "" : ", ") + (n.empty() ? std::string("(none)") : n);
    return out.empty() ? "-" : out;
}

std::string DosDate(uint32_t d)
{
    char buf[32];
    // Unpacks the MS-DOS date: bits 9-15 are years since 1980, bits 5-8 the month and bits 0-4 the
    // day. Out-of-range fields are printed as they are, not checked.
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", 1980 + ((d >> 9) & 0x7F), (d >> 5) & 0xF, d & 0x1F);
    return buf;
}

std::string DosTime(uint32_t t)
{
    char buf[32];
    // Bits 11-15 are hours and bits 5-10 minutes. Bits 0-4 hold seconds halved, so a stored 29
    // prints as 58.
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", (t >> 11) & 0x1F, (t >> 5) & 0x3F, (t & 0x1F) * 2);
    return buf;
}

std::string Version(uint32_t high, uint32_t low)
{
    if (high == 0 && low == 0)
        return "-";
    // Four 16-bit parts, high word first: high 0x00010002 with low 0x00030004 gives 1.2.3.4.
    return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." + std::to_string(low >> 16) + "." +
           std::to_string(low & 0xFFFF);
}

std::string VolumeFlags(uint32_t flags)
{
    // Each flag adds a leading space, so the result can follow other text directly; "" means none
    // of these flags is set.
    std::string out;
    if (flags & kVolumeFirstContinues)
        out += " first-continues";
    if (flags & kVolumeLastContinues)
        out += " last-continues";
    if (flags & kVolumeFlat)
        out += " flat";
    if (flags & kVolumePlain)
        out += " plain";
    return out;
}

std::string EntryFlags(uint16_t flags)
{
    std::string out;
    // A fixed four-letter column: a compressed, split entry prints -C-P.
    out += (flags & kFileDirectory) ? 'D' : '-';
    out += (flags & kFileCompressed) ? 'C' : '-';
    out += (flags & kFileScrambled) ? 'S' : '-';
    out += (flags & kFileSplit) ? 'P' : '-';
    return out;
}

// Prints one component, then recurses into each subcomponent it lists, indenting two more spaces
// per level. `seen` is shared with ListMedia, and a name already in it is skipped, which also
// stops a cycle such as A under B under A. A listed name with no component record prints as
// missing. Selection comes from numbers[8], visibility from numbers[2] and locking from flag 0x4.
void Component(const MediaImage& m, const ComponentRecord& c, unsigned depth, std::set<std::string>* seen,
               std::ostream& out)
{
    const std::string indent(2 * depth + 2, ' ');
    out << indent << c.name << (c.numbers[8] ? "  [selected]" : "  [not selected]")
        << (c.numbers[2] ? "" : " [hidden]") << (c.flags & 0x4 ? " [locked]" : "") << "\n";
    const std::string more = indent + "    ";
    if (!c.texts[0].empty())
        out << more << "display name: " << Quote(c.texts[0]) << "\n";
    if (!c.texts[1].empty())
        out << more << "description: " << Quote(c.texts[1]) << "\n";
    out << more << "destination: " << (c.texts[4].empty() ? "(the parent's)" : Quote(c.texts[4])) << "\n";
    out << more << "update rules: " << Hex(c.numbers[3]) << ", fallback " << c.fallback << "\n";
    out << more << "groups: " << Join(c.groups) << "\n";
    if (!c.required.empty())
        out << more << "requires: " << Join(c.required) << "\n";
    if (!c.dependents.empty())
        out << more << "required by: " << Join(c.dependents) << "\n";
    // Text selectors 11 and 15-18 are printed only when non-empty, while numbers 5, 7, 10 and 14
    // are always printed, zero included.
    for (unsigned k : {11u, 15u, 16u, 17u, 18u})
        if (!c.texts[k].empty())
            out << more << "text " << k << ": " << Quote(c.texts[k]) << "\n";
    for (unsigned k : {5u, 7u, 10u, 14u})
        out << more << "number " << k << ": " << c.numbers[k] << "\n";
    for (const auto& s : c.subs) {
        const ComponentRecord* sub = m.FindComponent(s);
        if (!sub) {
            out << indent << "  " << s << "  (missing)\n";
        } else if (seen->insert(s).second) {
            Component(m, *sub, depth + 1, seen, out);
        }
    }
}

// Prints the folder line and its shortcuts, then each subfolder one level deeper. A subfolder with
// no name is labelled folder "".
void Folder(const MediaSpecFolder& f, const std::string& label, unsigned depth, std::ostream& out)
{
    const std::string indent(2 * depth + 2, ' ');
    out << indent << label << ": display " << Quote(f.displayKey) << ", all users " << f.allUsers;
    if (f.hasGroupFile)
        out << ", group file " << Quote(f.groupFile);
    out << "\n";
    for (const auto& s : f.shortcuts) {
        out << indent << "  shortcut " << Quote(s.name) << " -> " << Quote(s.target);
        if (!s.arguments.empty())
            out << " " << Quote(s.arguments);
        out << " (display " << Quote(s.displayKey) << ", dir " << Quote(s.workingDir) << ", icon "
            << Quote(s.iconFile) << "," << s.iconIndex << ", show " << s.show << (s.flags & 1 ? ", internet" : "")
            << ", groups " << Join(s.groups) << ")\n";
    }
    for (const auto& sub : f.folders)
        Folder(sub, "folder " + Quote(sub.hasName ? sub.name : ""), depth + 1, out);
}

}  // namespace

// A refused media prints only its reason. Otherwise the sections follow in a fixed order. A
// section the descriptor check refused still gets its heading with a note. Setup types, text
// substitution and registry still list what was read, while shortcuts are skipped.
void ListMedia(const MediaImage& m, bool files, std::ostream& out)
{
    out << "media " << m.baseName;
    if (!m.ok) {
        out << ": refused: " << m.error << "\n";
        return;
    }
    out << " (descriptor name " << Quote(m.descriptorName) << "), " << m.volumes.size() << " volume"
        << (m.volumes.size() == 1 ? "" : "s") << ", " << m.files.size() << " file entries\n";
    for (size_t v = 0; v < m.volumes.size(); ++v) {
        const VolumeRecord& vol = m.volumes[v];
        out << "  volume " << v + 1 << " " << vol.name << ": " << vol.bytes.size() << " bytes";
        if (!vol.headerOk) {
            out << ", not a volume\n";
            continue;
        }
        const VolumeHeader& h = vol.header;
        // The bounds are compared as signed, so a volume stored with first 0 and last 0xFFFFFFFF
        // (-1) reads as having no entries; compared unsigned, it would claim every entry.
        if (static_cast<int32_t>(h.firstFile) > static_cast<int32_t>(h.lastFile))
            out << ", no entries";
        else
            out << ", entries " << h.firstFile << ".." << h.lastFile;
        out << VolumeFlags(h.flags) << "\n";
    }
    if (!m.extraList.empty()) {
        out << "extra list:";
        for (uint32_t x : m.extraList)
            out << " " << x;
        out << "\n";
    }

    out << "components:\n";
    std::set<std::string> seen;
    // Components whose names hold no backslash print first as roots, each with its subtree; `seen`
    // keeps a root that is also a listed subcomponent from printing twice.
    for (const auto& c : m.components)
        if (c.name.find('\\') == std::string::npos && seen.insert(c.name).second)
            Component(m, c, 0, &seen, out);
    for (const auto& c : m.components)
        if (seen.insert(c.name).second)
            Component(m, c, 0, &seen, out);   // a subcomponent its parent does not list

    out << "file groups:\n";
    for (const auto& g : m.groups) {
        out << "  " << g.name << ": ";
        if (g.HasFiles())
            out << "entries " << g.firstFile << ".." << g.lastFile << ", volume " << g.volume;
        else
            out << "no files";
        out << ", " << g.expandedSize << " bytes (" << g.storedSize << " stored)";
        if (g.flags & 0x4)
            out << ", shared";
        if (g.selfRegister)
            out << ", self-registering";
        if (g.mayBeInUse)
            out << ", may be in use";
        if (g.useLibrary)
            out << ", compression library" << (g.library.empty() ? "" : " " + Quote(g.library));
        if (!g.platform.empty())
            out << ", platform " << Quote(g.platform);
        if (!g.languages.empty())
            out << ", languages " << Quote(g.languages);
        out << "\n";
    }

    out << "setup types:";
    if (!m.sections.setupTypes)
        out << " (section missing or malformed)";
    out << "\n";
    for (size_t i = 0; i < m.setupTypes.size(); ++i) {
        const auto& st = m.setupTypes[i];
        if (st.emptySlot)
            out << "  " << i + 1 << ": (empty slot)\n";
        else
            out << "  " << i + 1 << ": " << st.name << " (display " << Quote(st.displayKey) << ", description "
                << Quote(st.descriptionKey) << "): " << Join(st.components) << "\n";
    }

    // Type 0 and any type above 4 print as ?, and the bound check keeps larger values from
    // indexing past the table.
    static const char* const kTypes[] = {"?", "registry", "environment", "text", "built-in"};
    out << "text substitution:";
    if (!m.sections.textSubst)
        out << " (section missing or malformed)";
    out << "\n";
    for (const auto& e : m.textSubst)
        out << "  " << e.name << " " << (e.type <= 4 ? kTypes[e.type] : "?") << " " << Quote(e.value) << "\n";

    static const char* const kRoots[] = {"desktop", "start menu", "programs", "startup", "program groups"};
    out << "shortcuts:";
    if (!m.sections.shortcuts)
        out << " (section missing or malformed)";
    out << "\n";
    // A root with neither folders nor shortcuts is not printed.
    if (m.sections.shortcuts)
        for (unsigned i = 0; i < kShortcutRoots; ++i)
            if (!m.shortcutRoots[i].folders.empty() || !m.shortcutRoots[i].shortcuts.empty())
                Folder(m.shortcutRoots[i], kRoots[i], 0, out);

    // The keys of each registry component are printed hive by hive, keys[0] to keys[3] in kHives
    // order. Value type 0 and any type above 3 print as ?.
    static const char* const kHives[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"};
    static const char* const kValueTypes[] = {"?", "binary", "text", "number"};
    out << "registry:";
    if (!m.sections.registry)
        out << " (section missing or malformed)";
    out << "\n";
    for (const auto& rc : m.registry) {
        out << "  component " << rc.component << " (groups " << Join(rc.groups) << ")\n";
        for (int h = 0; h < 4; ++h)
            for (const auto& k : rc.keys[h]) {
                out << "    " << kHives[h] << "\\" << k.path << " default " << Quote(k.defaultValue) << "\n";
                for (const auto& v : k.values)
                    out << "      " << Quote(v.name) << " " << (v.type <= 3 ? kValueTypes[v.type] : "?") << " "
                        << Quote(v.data) << "\n";
            }
    }

    if (!files)
        return;
    out << "files (flags: D directory, C compressed, S scrambled, P split):\n";
    for (size_t i = 0; i < m.files.size(); ++i) {
        const FileRecord& f = m.files[i];
        // The volume of the entry's data: the first volume whose range holds it.
        unsigned volume = 0;
        for (size_t v = 0; v < m.volumes.size() && volume == 0; ++v) {
            const VolumeHeader& h = m.volumes[v].header;
            // Volumes with no usable header, or an empty range, are skipped. For entry 7, a volume
            // with entries 5..9 matches. The loop stops at the first match, so an entry that two
            // volumes both list is credited to the earlier volume.
            if (m.volumes[v].headerOk && static_cast<int32_t>(h.firstFile) <= static_cast<int32_t>(h.lastFile) &&
                i >= h.firstFile && i <= h.lastFile)
                volume = static_cast<unsigned>(v + 1);
        }
        // A directory name, when present, is joined to the entry name with a backslash. An entry
        // outside every volume's range shows volume -.
        out << "  " << i << " " << EntryFlags(f.flags) << " " << (f.dir.empty() ? "" : f.dir + "\\") << f.name
            << "  group " << (f.group.empty() ? "-" : f.group) << ", " << f.expandedSize << " bytes (" << f.storedSize
            << " stored), volume " << (volume ? std::to_string(volume) : "-") << " at " << f.dataOffset << ", "
            << DosDate(f.dosDate) << " " << DosTime(f.dosTime) << ", attributes " << Hex(f.attributes) << ", version "
            << Version(f.versionHigh, f.versionLow) << "\n";
    }
}

}  // namespace kvmedia
