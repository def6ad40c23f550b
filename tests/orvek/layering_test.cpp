// The layers are one folder each, and a folder may include only the folders
// below it. The build gives every library the whole tree as its include path,
// so nothing but this test stops a header from reaching upwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Folders are written relative to the source root. One ending in '/'
// stands for everything under it; one ending in "/*" for the files directly
// in it only.
struct Layer {
    std::string folder;
    std::vector<std::string> may_include;
};

bool admits(const std::string& folder, const std::string& path) {
    if (folder.size() >= 2 && folder.compare(folder.size() - 2, 2, "/*") == 0) {
        const std::size_t n = folder.size() - 1;
        return path.compare(0, n, folder, 0, n) == 0 && path.find('/', n) == std::string::npos;
    }
    return path.compare(0, folder.size(), folder) == 0;
}

// The layers, lowest first. framework/graphics/, framework/app/, logic/ and
// gui/ are split into folders by concern, and those folders have an order of their
// own: each may use the ones before it in its list, never one after. The
// files directly in framework/graphics/ come before all of its folders.
const std::vector<std::string> kGraphicsFolders = {"draw/", "image/", "context/", "d3d/", "display/", "fonts/"};
const std::vector<std::string> kAppFolders = {"common/", "diagnostics/", "sound/", "widgets/", "resources/", "shell/"};
const std::vector<std::string> kLogicFolders = {"basis/", "game/", "save/"};
const std::vector<std::string> kGuiFolders = {"session/", "render/", "play/", "screens/", "app/", "program/"};

std::vector<Layer> layers() {
    const std::string orvek = "orvek/", raster = "raster/", platform = "platform/",
                      graphics = "framework/graphics/", graphics_root = "framework/graphics/*",
                      app = "framework/app/", ostrel = "ostrel/", logic = "logic/", core = "core/", gui = "gui/";
    std::vector<Layer> out = {
        {orvek, {orvek}},
        {raster, {raster, orvek}},
        {platform, {platform, orvek, raster}},
        {graphics_root, {graphics_root, orvek, raster, platform}},
        {ostrel, {ostrel, orvek, platform, raster, graphics, app}},
        {core, {core, orvek, logic}},
    };
    auto split = [&out](const std::string& layer, const std::vector<std::string>& folders,
                        const std::vector<std::string>& below) {
        std::vector<std::string> may = below;
        for (const auto& f : folders) {
            may.push_back(layer + f);
            out.push_back({layer + f, may});
        }
    };
    split(graphics, kGraphicsFolders, {graphics_root, orvek, raster, platform});
    split(app, kAppFolders, {orvek, raster, platform, graphics});
    split(logic, kLogicFolders, {orvek});
    split(gui, kGuiFolders, {orvek, raster, platform, graphics, app, ostrel, logic, core});
    return out;
}

// Every folder a source file may live in; a split layer counts as one
// root, so a file directly in it, outside its folders, is refused.
const std::vector<std::string> kKnownRoots = {"orvek/",  "raster/", "platform/", "framework/graphics/",
                                              "framework/app/", "ostrel/", "logic/", "core/", "gui/",
                                              "tests/", "bench/", "fuzz/", "tools/", "testkit/"};

std::string root_of(const std::string& relative) {
    for (const auto& r : kKnownRoots)
        if (relative.compare(0, r.size(), r) == 0) return r;
    return {};
}

// The rule of the deepest folder of the table that holds the file; null
// for a file in none.
const Layer* rule_of(const std::vector<Layer>& table, const std::string& relative) {
    const Layer* best = nullptr;
    for (const auto& l : table)
        if (admits(l.folder, relative) && (!best || l.folder.size() > best->folder.size())) best = &l;
    return best;
}

bool allowed(const Layer& layer, const std::string& target) {
    if (root_of(target).empty()) return false;
    for (const auto& folder : layer.may_include)
        if (admits(folder, target)) return true;
    return false;
}

// The name of a `#include "name"` line, or "" for any other line.
std::string quoted_include(const std::string& line) {
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#') return {};
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0) return {};
    i = line.find_first_not_of(" \t", i + 7);
    if (i == std::string::npos || line[i] != '"') return {};
    const std::size_t end = line.find('"', i + 1);
    return end == std::string::npos ? std::string() : line.substr(i + 1, end - i - 1);
}

struct Finding {
    std::string file;
    int line;
    std::string include;
};

// The quoted includes of one file that its layer may not use. A quoted name
// found beside the including file counts as that file's own folder.
std::vector<Finding> check_file(const fs::path& source_root, const fs::path& file, const Layer& layer) {
    std::vector<Finding> out;
    std::ifstream in(file);
    std::string text;
    int line_no = 0;
    while (std::getline(in, text)) {
        ++line_no;
        const std::string name = quoted_include(text);
        if (name.empty()) continue;
        std::string target;
        if (fs::exists(file.parent_path() / name))
            target = fs::relative(fs::weakly_canonical(file.parent_path() / name), source_root).generic_string();
        else
            target = name;
        if (!allowed(layer, target))
            out.push_back({fs::relative(file, source_root).generic_string(), line_no, name});
    }
    return out;
}

}  // namespace

TEST(Layering, NoFolderIncludesALayerAboveIt) {
    const fs::path source_root = fs::weakly_canonical(ZELKOR_SOURCE_DIR);
    const std::vector<Layer> table = layers();
    std::vector<Finding> findings;
    std::map<std::string, int> files_per_folder;
    for (const char* top : {"orvek", "raster", "platform", "framework", "ostrel", "logic", "core", "gui"}) {
        const fs::path dir = source_root / top;
        if (!fs::exists(dir)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            const std::string ext = entry.path().extension().string();
            if (ext != ".h" && ext != ".cpp" && ext != ".c" && ext != ".inc") continue;
            const std::string rel = fs::relative(entry.path(), source_root).generic_string();
            const Layer* rule = rule_of(table, rel);
            if (!rule) {
                ADD_FAILURE() << rel << " lies in no folder of the layer table";
                continue;
            }
            ++files_per_folder[rule->folder];
            for (auto& f : check_file(source_root, entry.path(), *rule)) findings.push_back(std::move(f));
        }
    }
    for (const auto& f : findings) ADD_FAILURE() << f.file << ":" << f.line << " includes \"" << f.include << "\"";
    // The walk must have seen every folder of the table, or it proves nothing.
    for (const auto& l : table) EXPECT_GT(files_per_folder[l.folder], 0) << "no source files found under " << l.folder;
}

TEST(Layering, TheCheckRefusesAnIncludeThatClimbs) {
    testsupport::TempDir tmp;
    const fs::path dir = fs::weakly_canonical(tmp.path());
    fs::create_directories(dir / "logic");
    {
        std::ofstream(dir / "logic" / "A.h") << "#include \"logic/B.h\"\n#include \"orvek/Log.h\"\n"
                                                "#include \"framework/graphics/Color.h\"\n#include <vector>\n"
                                                "#include \"Local.h\"\n  #  include \"gui/X.h\"\n";
        std::ofstream(dir / "logic" / "Local.h") << "";
    }
    const Layer logic{"logic/", {"logic/", "orvek/"}};
    const auto findings = check_file(dir, dir / "logic" / "A.h", logic);
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[0].include, "framework/graphics/Color.h");
    EXPECT_EQ(findings[0].line, 3);
    EXPECT_EQ(findings[1].include, "gui/X.h");
}

// Inside a split layer a folder may use those before it, never one after,
// and a file directly in the layer's folder belongs to no rule.
TEST(Layering, TheCheckRefusesAClimbBetweenFoldersOfOneLayer) {
    testsupport::TempDir tmp;
    const fs::path dir = fs::weakly_canonical(tmp.path());
    fs::create_directories(dir / "framework" / "app" / "widgets");
    fs::create_directories(dir / "gui" / "screens");
    std::ofstream(dir / "framework" / "app" / "widgets" / "W.cpp")
        << "#include \"framework/app/sound/SoundManager.h\"\n#include \"framework/app/shell/VantAppBase.h\"\n"
           "#include \"framework/app/widgets/Widget.h\"\n";
    std::ofstream(dir / "gui" / "screens" / "S.cpp")
        << "#include \"gui/play/GameDesktop.h\"\n#include \"gui/app/GameApp.h\"\n#include \"ostrel/App.h\"\n";
    const std::vector<Layer> table = layers();
    const Layer* widgets = rule_of(table, "framework/app/widgets/W.cpp");
    ASSERT_NE(widgets, nullptr);
    auto findings = check_file(dir, dir / "framework" / "app" / "widgets" / "W.cpp", *widgets);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].include, "framework/app/shell/VantAppBase.h");
    const Layer* screens = rule_of(table, "gui/screens/S.cpp");
    ASSERT_NE(screens, nullptr);
    findings = check_file(dir, dir / "gui" / "screens" / "S.cpp", *screens);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].include, "gui/app/GameApp.h");
    EXPECT_EQ(rule_of(table, "framework/app/Loose.h"), nullptr);
    EXPECT_EQ(rule_of(table, "gui/Loose.cpp"), nullptr);
}

// The graphics framework's own files sit below all of its folders.
TEST(Layering, TheGraphicsRootComesBeforeItsFolders) {
    testsupport::TempDir tmp;
    const fs::path dir = fs::weakly_canonical(tmp.path());
    fs::create_directories(dir / "framework" / "graphics" / "image");
    std::ofstream(dir / "framework" / "graphics" / "Color.h")
        << "#include \"framework/graphics/Rect.h\"\n#include \"framework/graphics/image/Image.h\"\n";
    std::ofstream(dir / "framework" / "graphics" / "image" / "Image.h")
        << "#include \"framework/graphics/Color.h\"\n#include \"framework/graphics/draw/PixelBlend.h\"\n"
           "#include \"framework/graphics/fonts/Font.h\"\n";
    const std::vector<Layer> table = layers();
    const Layer* root = rule_of(table, "framework/graphics/Color.h");
    ASSERT_NE(root, nullptr);
    auto findings = check_file(dir, dir / "framework" / "graphics" / "Color.h", *root);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].include, "framework/graphics/image/Image.h");
    const Layer* image = rule_of(table, "framework/graphics/image/Image.h");
    ASSERT_NE(image, nullptr);
    findings = check_file(dir, dir / "framework" / "graphics" / "image" / "Image.h", *image);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].include, "framework/graphics/fonts/Font.h");
    EXPECT_EQ(rule_of(table, "framework/graphics/loose/X.h"), nullptr);
}
