// Setup folders on disk: finding the media of a folder, loading their
// volumes the way the engine locates them (layout.bin subfolder, the folder
// itself, the DISKn sibling folders), and checking layout.bin and os.dat.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/kvmedia_lib.h"

namespace kvmedia {

using namespace kvfmt;
namespace fs = std::filesystem;

namespace {

// Lowers ASCII letters only and keeps every other byte, non-ASCII included, so case-blind matching
// covers A-Z alone.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return s;
}

// The entry of `dir` named `name` without regard to case ("" when none).
std::string FindNoCase(const fs::path& dir, const std::string& name)
{
    std::error_code ec;
    // An exact-name hit returns at once without a scan. Otherwise the first entry whose lowered
    // name matches wins, in directory iteration order. An error from exists or from the iterator,
    // such as a missing dir, ends the search with "".
    if (fs::exists(dir / name, ec))
        return (dir / name).string();
    const std::string want = Lower(name);
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (Lower(it->path().filename().string()) == want)
            return it->path().string();
    return "";
}

bool ReadWholeFile(const std::string& path, Bytes* out)
{
    std::error_code ec;
    // Only regular files are read: a directory or a missing path fails before anything is opened.
    // After reading, only badbit is tested, so reaching end of file is not a failure.
    if (!fs::is_regular_file(path, ec))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// "DISKn" (any case, n decimal as %d prints it) gives n; else 0.
unsigned DiskFolderNumber(const std::string& name)
{
    if (name.size() < 5 || Lower(name.substr(0, 4)) != "disk")
        return 0;
    const std::string digits = name.substr(4);
    // Allows at most five digits and no leading zero, so "DISK1" gives 1 and "disk12" gives 12,
    // while "DISK0", "DISK01" and "DISK123456" give 0. The cap also keeps the stoul result small.
    if (digits.empty() || digits.size() > 5 || digits[0] == '0')
        return 0;
    for (char c : digits)
        if (c < '0' || c > '9')
            return 0;
    return static_cast<unsigned>(std::stoul(digits));
}

// Loads the volumes of a media whose first volume lies in `dir`.
VolumeLoader FolderLoader(const fs::path& dir, const SetupFolder* folder)
{
    // The loader captures folder by pointer, so that SetupFolder has to outlive it and have its
    // layout loaded before the loader runs. The candidates, tried in order, are the layout's
    // subfolder for the volume, then dir itself, then a sibling DISKn. The first one that can be
    // read fills *bytes and *where.
    return [dir, folder](unsigned, const std::string& name, Bytes* bytes, std::string* where) {
        std::vector<std::string> candidates;
        LayoutMap layout{};
        unsigned disk = 0;
        const char* subfolder = nullptr;
        // The layout is parsed again on every call. If the layout is missing or malformed, or does
        // not list the volume, disk stays 0 and the DISKn candidate is skipped as well. A listed
        // volume with an empty subfolder skips only this first candidate.
        if (folder->hasLayout && ParseLayout(folder->layout.data(), folder->layout.size(), &layout) == kMediaOk &&
            LayoutFindVolume(layout, name.c_str(), &disk, &subfolder) == kMediaOk && subfolder && *subfolder) {
            std::string sub = subfolder;
            // Layout subfolders are backslash-separated; with '/' they join as nested folders.
            std::replace(sub.begin(), sub.end(), '\\', '/');
            candidates.push_back(FindNoCase(dir / sub, name));
        }
        candidates.push_back(FindNoCase(dir, name));
        const unsigned own = DiskFolderNumber(dir.filename().string());
        // Example: dir is .../DISK1 and the layout puts data2.cab on disk 2, so
        // .../DISK2/data2.cab is tried after DISK1 itself.
        if (own != 0 && disk != 0 && disk != own)
            candidates.push_back(FindNoCase(dir.parent_path() / ("DISK" + std::to_string(disk)), name));
        for (const auto& path : candidates) {
            if (!path.empty() && ReadWholeFile(path, bytes)) {
                *where = path;
                return true;
            }
        }
        return false;
    };
}

// Accepts a name ending in "1.cab" (any case) when the part before the 1 is non-empty and does not
// end in a digit. "data1.cab" and "_sys1.cab" pass, while "1.cab", "data11.cab" and "data21.cab"
// do not, so volumes 11 and 21 are never taken for first volumes.
bool IsFirstVolumeName(const std::string& name)
{
    const std::string lower = Lower(name);
    if (lower.size() < 6 || lower.compare(lower.size() - 5, 5, "1.cab") != 0)
        return false;
    const std::string base = lower.substr(0, lower.size() - 5);
    return !base.empty() && !(base.back() >= '0' && base.back() <= '9');
}

}  // namespace

std::string MediaNameOfVolume(const std::string& firstVolume)
{
    // The three engine names are compared after lowering, so "DATA1.CAB" also gives "data". Any
    // other name goes to MediaBaseName with its case kept.
    const std::string name = Lower(fs::path(firstVolume).filename().string());
    if (name == "_sys1.cab")
        return "setupsys";
    if (name == "_user1.cab")
        return "setuplib";
    if (name == "data1.cab")
        return "data";
    return MediaBaseName(fs::path(firstVolume).filename().string());
}

// A regular file becomes the only first volume, and its parent (or "." for a bare name) becomes
// the folder. A folder that has no layout.bin but has a DISK1 subfolder is read from DISK1. In
// both cases layout.bin and os.dat are looked up in the chosen folder.
bool OpenSetupFolder(const std::string& path, SetupFolder* out, std::string* error)
{
    *out = SetupFolder{};
    std::error_code ec;
    fs::path dir;
    std::vector<std::string> firstVolumes;
    if (fs::is_regular_file(path, ec)) {
        dir = fs::path(path).parent_path();
        if (dir.empty())
            dir = ".";
        firstVolumes.push_back(fs::path(path).filename().string());
        out->singleVolume = true;
    } else if (fs::is_directory(path, ec)) {
        dir = path;
        if (FindNoCase(dir, "layout.bin").empty()) {
            const std::string disk1 = FindNoCase(dir, "DISK1");
            if (!disk1.empty() && fs::is_directory(disk1, ec))
                dir = disk1;
        }
        std::vector<std::string> others;
        // An iterator error ends the scan without a message. Entries that are not regular files,
        // or not first-volume names, are skipped.
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (!it->is_regular_file(ec) || !IsFirstVolumeName(name))
                continue;
            others.push_back(name);
        }
        // The engine's own media first, in the order it opens them.
        for (const char* known : {"_sys1.cab", "_user1.cab", "data1.cab"})
            for (auto it = others.begin(); it != others.end(); ++it)
                if (Lower(*it) == known) {
                    firstVolumes.push_back(*it);
                    others.erase(it);
                    break;
                }
        // The other media follow in byte-wise name order, in which case matters, so the order does
        // not depend on how the directory iterates.
        std::sort(others.begin(), others.end());
        firstVolumes.insert(firstVolumes.end(), others.begin(), others.end());
    } else {
        *error = path + ": no such file or folder";
        return false;
    }
    if (firstVolumes.empty()) {
        *error = path + ": holds no first volume (such as data1.cab)";
        return false;
    }
    out->dir = dir.string();
    const std::string layout = FindNoCase(dir, "layout.bin");
    // layout.bin and os.dat are loaded before any media is read, because each FolderLoader reads
    // out->layout while ReadMedia fetches volumes.
    out->hasLayout = !layout.empty() && ReadWholeFile(layout, &out->layout);
    const std::string platform = FindNoCase(dir, "os.dat");
    out->hasPlatform = !platform.empty() && ReadWholeFile(platform, &out->platform);
    for (const auto& name : firstVolumes)
        out->media.emplace_back(MediaNameOfVolume(name), ReadMedia(name, FolderLoader(dir, out)));
    return true;
}

// Gathers every fault instead of stopping at the first one. It checks layout.bin and os.dat, then
// adds each media's own faults, a setupsys media that lacks "Comp", and any volume the layout does
// not list. A folder opened from a single volume is excused from needing setupsys.
std::vector<std::string> VerifySetupFolder(const SetupFolder& folder)
{
    std::vector<std::string> faults;
    LayoutMap layout{};
    bool layoutOk = false;
    if (!folder.hasLayout) {
        faults.push_back(folder.dir + ": no layout.bin (the engine does not start without it)");
    } else if (ParseLayout(folder.layout.data(), folder.layout.size(), &layout) != kMediaOk) {
        faults.push_back(folder.dir + ": layout.bin is malformed");
    } else {
        layoutOk = true;
    }
    if (!folder.hasPlatform) {
        faults.push_back(folder.dir + ": no os.dat (the engine does not start without it)");
    } else {
        // The table is parsed with an all-null sink, and only the status it returns is used.
        const PlatformSink sink{nullptr, nullptr, nullptr};
        if (ParsePlatformTable(reinterpret_cast<const char*>(folder.platform.data()), folder.platform.size(), sink) !=
            kMediaOk)
            faults.push_back(folder.dir + ": os.dat has no data section");
    }
    bool hasSupport = false;
    for (const auto& [name, media] : folder.media) {
        const auto mediaFaults = VerifyMedia(media);
        faults.insert(faults.end(), mediaFaults.begin(), mediaFaults.end());
        if (name == "setupsys") {
            hasSupport = true;
            // The "Comp" lookup runs only for a media that was read successfully.
            if (media.ok && !media.FindComponent("Comp"))
                faults.push_back("media setupsys: no component \"Comp\" (the engine extracts its support files from it)");
        }
        // Volume names are checked only against a layout that parsed; a bad layout is already
        // reported above.
        if (!layoutOk)
            continue;
        for (const auto& v : media.volumes) {
            unsigned disk = 0;
            const char* subfolder = nullptr;
            if (LayoutFindVolume(layout, v.name.c_str(), &disk, &subfolder) != kMediaOk)
                faults.push_back("layout.bin does not list " + v.name);
        }
    }
    if (!hasSupport && !folder.singleVolume)
        faults.push_back(folder.dir + ": no _sys1.cab (the engine's support files)");
    return faults;
}

}  // namespace kvmedia
