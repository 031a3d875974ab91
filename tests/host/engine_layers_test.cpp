// The engine's folders are layered formats < core < files < config < ui < app:
// a file includes only headers of its own folder and of the folders below.
// This test reads every source under engine/ and names each include that
// reaches upward, as file:line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kLayers = {"formats", "core", "files", "config", "ui", "app"};

int Rank(const std::string& folder)
{
    for (size_t i = 0; i < kLayers.size(); ++i)
        if (kLayers[i] == folder) return static_cast<int>(i);
    return -1;
}

// The folder an include names ("core" for "core/heap.h"), or "" for one
// without a folder.
std::string IncludedFolder(const std::string& line)
{
    size_t p = line.find_first_not_of(" \t");
    if (p == std::string::npos || line.compare(p, 1, "#") != 0) return "";
    p = line.find_first_not_of(" \t", p + 1);
    if (p == std::string::npos || line.compare(p, 7, "include") != 0) return "";
    size_t open = line.find('"', p + 7);
    if (open == std::string::npos) return "";
    size_t close = line.find('"', open + 1);
    size_t slash = line.find('/', open + 1);
    if (close == std::string::npos || slash == std::string::npos || slash > close) return "";
    return line.substr(open + 1, slash - open - 1);
}

// Every upward include below `engine` as "file:line: text", and every source
// that lies outside a layer folder.
std::vector<std::string> LayerViolations(const fs::path& engine)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(engine)) {
        if (!entry.is_regular_file()) continue;
        std::string ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".h" && ext != ".rc") continue;
        fs::path relative = fs::relative(entry.path(), engine);
        std::string name = relative.generic_string();
        std::string folder = relative.begin()->string();
        int own = Rank(folder);
        if (own < 0 || std::next(relative.begin()) == relative.end()) {
            found.push_back(name + ": not inside a layer folder");
            continue;
        }
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::string included = IncludedFolder(line);
            int rank = Rank(included);
            if (rank > own) found.push_back(name + ":" + std::to_string(number) + ": " + line);
        }
    }
    return found;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
}

}  // namespace

TEST(EngineLayers, NoFolderIncludesALayerAboveIt)
{
    std::vector<std::string> found = LayerViolations(fs::path(KV_SOURCE_DIR) / "engine");
    EXPECT_TRUE(found.empty()) << "upward includes (formats < core < files < config < ui < app):\n" << Joined(found);
}

// The check itself: a small tree with one include of each direction and a
// stray file; only the upward include and the stray file are reported.
TEST(EngineLayers, CheckNamesUpwardIncludesAndStrayFiles)
{
    fs::path root = fs::temp_directory_path() / ("kv_layers_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all(root);
    fs::create_directories(root / "core");
    fs::create_directories(root / "ui");
    std::ofstream(root / "core" / "a.cpp") << "#include \"core/a.h\"\n#include <windows.h>\n  #  include \"ui/b.h\"\n";
    std::ofstream(root / "ui" / "b.cpp") << "#include \"core/a.h\"\n#include \"formats/x.h\"\n#include \"b.h\"\n";
    std::ofstream(root / "loose.cpp") << "\n";
    std::vector<std::string> found = LayerViolations(root);
    fs::remove_all(root);
    std::sort(found.begin(), found.end());
    ASSERT_EQ(found.size(), 2u) << Joined(found);
    EXPECT_EQ(found[0], "core/a.cpp:3:   #  include \"ui/b.h\"");
    EXPECT_EQ(found[1], "loose.cpp: not inside a layer folder");
}
