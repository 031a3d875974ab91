// Fuzz target for kvmedia's reading side: a mutated media set is read,
// listed, verified and extracted (into memory).  Any input must be read or
// refused without a crash and without a read outside the volumes (the
// sanitizers of the host build watch).
//
// Input: the volumes of one media, each as a little-endian 32-bit length
// and that many bytes (the last one takes what is left when its length runs
// past the end).  Each volume is handed over in a buffer of exactly its size.
//
// Built with KV_KVMEDIA_SEED_WRITER defined, this file is instead the small
// program that writes the seeds (media sets built by the media builder) into
// the directory it is given.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/media_format.h"
#include "formats/media_writer.h"

#ifndef KV_KVMEDIA_SEED_WRITER

#include <sstream>

#include "tools/kvmedia_lib.h"

namespace {

constexpr unsigned kMaxFuzzVolumes = 8;

std::vector<kvmedia::Bytes> SplitVolumes(const uint8_t* data, size_t size)
{
    std::vector<kvmedia::Bytes> volumes;
    size_t pos = 0;
    while (pos + 4 <= size && volumes.size() < kMaxFuzzVolumes) {
        const size_t length = kvfmt::MediaLoad32(data + pos);
        pos += 4;
        const size_t n = length < size - pos ? length : size - pos;
        volumes.emplace_back(data + pos, data + pos + n);
        pos += n;
    }
    return volumes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<kvmedia::Bytes> volumes = SplitVolumes(data, size);
    const kvmedia::MediaImage media =
        kvmedia::ReadMedia("data1.cab", [&](unsigned n, const std::string&, kvmedia::Bytes* bytes, std::string* where) {
            if (n > volumes.size())
                return false;
            *bytes = volumes[n - 1];
            *where = "volume " + std::to_string(n);
            return true;
        });
    std::ostringstream listing;
    kvmedia::ListMedia(media, true, listing);
    const std::vector<std::string> faults = kvmedia::VerifyMedia(media);
    std::vector<uint32_t> all;
    std::string error;
    kvmedia::SelectFiles(media, {}, {}, &all, &error);
    size_t total = 0;
    kvmedia::ExtractFiles(
        media, all,
        [&](const std::string& path, const kvmedia::Bytes& bytes, bool, std::string*) {
            total += path.size() + bytes.size();
            return true;
        },
        &error);
    // Selection by every component and group name the media holds.
    for (const auto& c : media.components) {
        std::vector<uint32_t> chosen;
        kvmedia::SelectFiles(media, {c.name}, {}, &chosen, &error);
        total += chosen.size();
    }
    return static_cast<int>(faults.size() + total) & 0;
}

#else  // KV_KVMEDIA_SEED_WRITER

namespace {

using namespace kvfmt;

MediaBytes Bytes(size_t size, uint32_t seed, bool text)
{
    MediaBytes b(size);
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        b[i] = text ? static_cast<uint8_t>("media volume group file "[(seed >> 16) % 24]) : static_cast<uint8_t>(seed >> 16);
    }
    return b;
}

MediaSpec Sample(bool scrambled, uint64_t limit, uint32_t lateVolume)
{
    MediaSpec s;
    s.volumeSizeLimit = limit;
    MediaSpecGroup a;
    a.name = "Program";
    a.scrambled = scrambled;
    a.files.push_back(MediaSpecFile{"", "app.exe", Bytes(1200, 1, false)});
    a.files.push_back(MediaSpecFile{"doc", "readme.txt", Bytes(1000, 2, true)});
    MediaSpecFile dir;
    dir.dir = "logs";
    dir.isDirectory = true;
    a.files.push_back(dir);
    MediaSpecGroup b;
    b.name = "Extra";
    b.compressed = false;
    b.startVolume = lateVolume;
    b.files.push_back(MediaSpecFile{"", "extra.dat", Bytes(300, 3, false)});
    s.groups = {a, b};
    MediaSpecComponent app;
    app.name = "App";
    app.texts[4] = "<TARGETDIR>";
    app.groups = {"Program"};
    MediaSpecComponent extra;
    extra.name = "App\\Extra";
    extra.groups = {"Extra"};
    extra.required = {"App"};
    s.components = {app, extra};
    s.setupTypes = {MediaSpecSetupType{false, "Typical", "", "", {"App"}}, MediaSpecSetupType{true, "", "", "", {}}};
    s.textSubst = {{"<TARGETDIR>", 3, "C:\\App"}};
    MediaSpecShortcut sc;
    sc.name = "App";
    sc.target = "<TARGETDIR>\\app.exe";
    sc.groups = {"Program"};
    MediaSpecFolder folder;
    folder.name = "App";
    folder.shortcuts = {sc};
    s.shortcutRoots[2].folders = {folder};
    MediaSpecRegistryComponent rc;
    rc.component = "App";
    rc.keys[2] = {MediaSpecRegistryKey{"Software\\App", "", {{"Path", 2, "<TARGETDIR>"}}}};
    s.registry = {rc};
    return s;
}

bool WriteSeed(const std::string& dir, const char* name, const MediaSpec& spec)
{
    MediaBuildResult built;
    std::string error;
    if (!BuildMedia(spec, &built, &error)) {
        std::fprintf(stderr, "%s: %s\n", name, error.c_str());
        return false;
    }
    MediaBytes out;
    for (const auto& v : built.volumes) {
        uint8_t length[4];
        MediaStore32(length, static_cast<uint32_t>(v.bytes.size()));
        out.insert(out.end(), length, length + 4);
        out.insert(out.end(), v.bytes.begin(), v.bytes.end());
    }
    return WriteMediaFile(dir + "/" + name, out, &error);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kvmedia_seed_writer DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const bool ok = WriteSeed(dir, "one-volume.kvm", Sample(false, 0, 0)) &&
                    WriteSeed(dir, "split-scrambled.kvm", Sample(true, 3500, 0)) &&
                    WriteSeed(dir, "late-group.kvm", Sample(false, 0, 3));
    return ok ? 0 : 1;
}

#endif
