// Building a setup folder from a manifest: every media through the media
// builder with zlib, the folder with layout.bin and os.dat, and the engine's
// binaries and the compiled script beside the first volumes.
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/kvmedia_lib.h"

namespace kvmedia {

using namespace kvfmt;
namespace fs = std::filesystem;

namespace {

// The engine's shell-folder library, shipped beside the engine.
constexpr char kPfoldLibrary[] = "_PFOLD.DLL";

bool CopyInto(const std::string& source, const fs::path& target, std::string* error)
{
    std::ifstream in(source, std::ios::binary);
    std::error_code ec;
    if (!in || !fs::is_regular_file(source, ec)) {
        *error = "cannot read " + source;
        return false;
    }
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return WriteMediaFile(target.string(), bytes, error);
}

// Volumes of an earlier build with the same base names would be read as
// further volumes of the new media: remove them (in the folder and its DISKn
// folders) before writing.
void RemoveOldVolumes(const fs::path& dir, const std::vector<const MediaBuildResult*>& media)
{
    std::error_code ec;
    std::vector<fs::path> folders{dir};
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it->is_directory(ec) && name.size() > 4 && (name.compare(0, 4, "DISK") == 0 || name.compare(0, 4, "disk") == 0))
            folders.push_back(it->path());
    }
    for (const auto& folder : folders) {
        std::vector<fs::path> doomed;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            for (const auto* m : media) {
                const std::string& base = m->baseName;
                if (name.size() <= base.size() + 4 || name.compare(0, base.size(), base) != 0 ||
                    name.compare(name.size() - 4, 4, ".cab") != 0)
                    continue;
                const std::string digits = name.substr(base.size(), name.size() - base.size() - 4);
                if (digits.find_first_not_of("0123456789") == std::string::npos)
                    doomed.push_back(it->path());
            }
        }
        for (const auto& p : doomed)
            fs::remove(p, ec);
    }
}

}  // namespace

MediaCompressor ZlibCompressor(int level)
{
    return [level](const uint8_t* data, size_t size, MediaBytes* out) {
        uLongf bound = compressBound(static_cast<uLong>(size));
        const size_t at = out->size();
        out->resize(at + bound);
        if (compress2(out->data() + at, &bound, data, static_cast<uLong>(size), level) != Z_OK) {
            out->resize(at);
            return false;
        }
        out->resize(at + bound);
        return true;
    };
}

bool BuildSetup(const Manifest& manifest, const std::string& dir, std::string* error)
{
    // The engine's own media first, in the order it opens them.
    std::vector<const ManifestMedia*> order;
    for (const char* name : {"setupsys", "setuplib", "data"})
        for (const auto& m : manifest.media)
            if (m.name == name)
                order.push_back(&m);
    for (const auto& m : manifest.media)
        if (m.name != "setupsys" && m.name != "setuplib" && m.name != "data")
            order.push_back(&m);

    std::vector<MediaBuildResult> built(order.size());
    std::vector<const MediaBuildResult*> results;
    for (size_t i = 0; i < order.size(); ++i) {
        std::string why;
        if (!BuildMedia(order[i]->spec, &built[i], &why)) {
            *error = manifest.file + ": media " + order[i]->name + ": " + why;
            return false;
        }
        results.push_back(&built[i]);
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    RemoveOldVolumes(dir, results);
    std::string setupDir;
    if (!WriteMediaFolder(dir, results, manifest.diskFolders, &setupDir, error))
        return false;
    if (manifest.hasEngine) {
        const fs::path engine = fs::path(manifest.engineDir);
        const std::string name = manifest.engineName.empty() ? manifest.engineExe : manifest.engineName;
        if (!CopyInto((engine / manifest.engineExe).string(), fs::path(setupDir) / name, error) ||
            !CopyInto((engine / manifest.vpak).string(), fs::path(setupDir) / manifest.vpak, error))
            return false;
        // The engine binds the shell-folder library from its own folder.
        if (manifest.pfold && !CopyInto((engine / kPfoldLibrary).string(), fs::path(setupDir) / kPfoldLibrary, error))
            return false;
    }
    if (!manifest.script.empty() && !CopyInto(manifest.script, fs::path(setupDir) / "SETUP.INS", error))
        return false;
    return true;
}

}  // namespace kvmedia
