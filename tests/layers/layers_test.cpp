/*
 * Holds the product's include graph to the layer table of docs/architecture.md, and checks the
 * parser, walker and fault finder on a small tree written for each case. The fixture writes
 * modules high, mid and low, a tests folder and a not-walked tools folder under the test data
 * root. goodMap describes that tree, so walking the untouched tree makes exactly the high→mid and
 * mid→low edges. The table-driven case rebuilds the tree and copies the map for each change, then
 * compares the whole joined fault text, so the order and count of faults are part of each
 * expectation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "layer_map.h"
#include "test_dirs.h"

namespace wf::layers {
namespace {

namespace fs = std::filesystem;

// Each line ends with a newline, so an empty list gives "" and a failed comparison shows each
// fault on its own line.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// A parse failure is recorded as a non-fatal failure and an empty map is returned, so the caller's
// ASSERT on the rows stops the test.
LayerMap productMap() {
  std::ifstream in(fs::path(WF_SOURCE_DIR) / "docs" / "architecture.md");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  auto map = parseLayerMap(text, &error);
  if (!map) ADD_FAILURE() << "docs/architecture.md: " << error;
  return map ? *map : LayerMap{};
}

TEST(LayerTable, EveryIncludeOfTheProductFollowsTheTable) {
  const LayerMap map = productMap();
  ASSERT_FALSE(map.rows.empty());
  const Walk walk = walkIncludes(WF_SOURCE_DIR, map);
  // The walk reached the modules at all: the broker's contract is included from above.
  EXPECT_TRUE(std::any_of(walk.edges.begin(), walk.edges.end(), [](const IncludeEdge& e) {
    return e.from == "transports/common" && e.to == "broker";
  }));
  // The walk's problems and the table faults must be empty together.
  EXPECT_EQ(joined(layerFaults(map, walk)), "");
}

// A tree of three modules written for one case.
class LayerFixture : public ::testing::Test {
 public:
  void SetUp() override {
    root_ = fs::path(wf::testing::testDataRoot()) / "layers";
    write("high/include/high/top.h", "#include \"mid/middle.h\"\n");
    write("high/src/top.cpp", "#include \"high/top.h\"\n#include \"local.h\"\n");
    write("high/src/local.h", "");
    write("mid/include/mid/middle.h", "#include \"low/base.h\"\n");
    write("mid/CMakeLists.txt", "wf_seal_library(mid EXPORT_HEADER mid/mid_export.h)\n");
    write("mid/src/middle.cpp", "#include \"mid/mid_export.h\"\n#include \"../include/mid/middle.h\"\n");
    // An empty .wrc is enough to register "ids_ids.h" for mid.
    write("mid/ids.wrc", "");
    write("low/include/low/base.h", "");
    write("low/tests/base_test.cpp", "#include \"high/top.h\"\n");  // tests are not walked
    // tools is not walked under goodMap, so this upward include is never seen.
    write("tools/helper.cpp", "#include \"high/top.h\"\n");
  }
  void write(const std::string& name, const std::string& text) {
    const fs::path path = root_ / name;
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of the statement.
    std::ofstream(path) << text;
  }
  std::vector<std::string> faults(const LayerMap& map) { return layerFaults(map, walkIncludes(root_, map)); }

 protected:
  fs::path root_;
};

// Rows from top to bottom, each allowing only the next one down, with tools as the only not-walked
// folder.
LayerMap goodMap() {
  return {{{"high", {"mid"}}, {"mid", {"low"}}, {"low", {}}}, {"tools"}};
}

TEST_F(LayerFixture, ATreeThatKeepsItsTablePasses) {
  const Walk walk = walkIncludes(root_, goodMap());
  ASSERT_EQ(walk.edges.size(), 2u);
  EXPECT_EQ(walk.edges[0].from, "high");
  EXPECT_EQ(walk.edges[0].to, "mid");
  EXPECT_EQ(walk.edges[0].where, "high/include/high/top.h:1");
  EXPECT_EQ(walk.edges[1].from, "mid");
  EXPECT_EQ(walk.edges[1].to, "low");
  EXPECT_EQ(joined(layerFaults(goodMap(), walk)), "");
}

TEST_F(LayerFixture, EachWrongEdgeOfTreeOrTableFailsWithItsPlace) {
  struct Case {
    const char* what;
    std::function<void(LayerFixture&, LayerMap&)> change;
    std::string fault;
  };
  // Each fault string is the complete expected output. "ids_ids.h" has no slash, but the index is
  // consulted before the own-module fallback, so it resolves to mid rather than to low. A row
  // allowing one above it gives two faults, because that pair is also never included.
  const std::vector<Case> cases = {
      {"a module includes one above it",
       [](LayerFixture& f, LayerMap&) { f.write("low/src/base.cpp", "\n#include \"mid/middle.h\"\n"); },
       "low/src/base.cpp:2: low includes mid, which its row does not allow\n"},
      {"a module includes one two below it that its row does not name",
       [](LayerFixture& f, LayerMap&) { f.write("high/src/deep.cpp", "#include \"low/base.h\"\n"); },
       "high/src/deep.cpp:1: high includes low, which its row does not allow\n"},
      {"a resource library's ids",
       [](LayerFixture& f, LayerMap&) { f.write("low/src/texts.cpp", "#include \"ids_ids.h\"\n"); },
       "low/src/texts.cpp:1: low includes mid, which its row does not allow\n"},
      {"another module's export header",
       [](LayerFixture& f, LayerMap&) { f.write("low/src/mark.cpp", "#include \"mid/mid_export.h\"\n"); },
       "low/src/mark.cpp:1: low includes mid, which its row does not allow\n"},
      {"an export header named above its module, placed by its folder",
       [](LayerFixture& f, LayerMap&) {
         // This root CMakeLists.txt lies in no module, and only low has headers in folder "low",
         // so the export header is placed in low: mid→low is allowed and high→low is not.
         f.write("CMakeLists.txt", "wf_seal_library(low EXPORT_HEADER low/low_export.h)\n");
         f.write("mid/src/mark.cpp", "#include \"low/low_export.h\"\n");
         f.write("high/src/mark.cpp", "#include \"low/low_export.h\"\n");
       },
       "high/src/mark.cpp:1: high includes low, which its row does not allow\n"},
      {"another module's private folder by path",
       [](LayerFixture& f, LayerMap&) {
         f.write("high/src/secret.h", "");
         // The path resolves beside mid/src to high/src/secret.h, which the module lookup places
         // in high.
         f.write("mid/src/peek.cpp", "#include \"../../high/src/secret.h\"\n");
       },
       "mid/src/peek.cpp:1: mid includes high, which its row does not allow\n"},
      {"a header no module holds",
       [](LayerFixture& f, LayerMap&) { f.write("mid/src/lost.cpp", "#include \"gone/away.h\"\n"); },
       "mid/src/lost.cpp:1: \"gone/away.h\" is in no module of the layer table\n"},
      {"a source folder without a row", [](LayerFixture& f, LayerMap&) { f.write("side/src/new.cpp", ""); },
       "side/src/new.cpp: in no module of the layer table\n"},
      {"a row allowing one above it",
       [](LayerFixture&, LayerMap& map) { map.rows[2].includes.push_back("high"); },
       "low: may include high, which is not below it\n"
       "low: its row allows high, which no source includes\n"},
      {"a row allowing what no source includes",
       [](LayerFixture&, LayerMap& map) { map.rows[0].includes.push_back("low"); },
       "high: its row allows low, which no source includes\n"},
  };
  // Each case starts from a fresh tree and a fresh goodMap, so changes never pile up; SCOPED_TRACE
  // names the case in any failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root_);
    SetUp();
    LayerMap map = goodMap();
    c.change(*this, map);
    EXPECT_EQ(joined(faults(map)), c.fault);
  }
}

TEST(LayerTable, ParsesRowsAndTheFoldersBesideTheProduct) {
  // The section stops at "## Next", so the row after it is ignored; the "Not walked" paragraph
  // spans two lines; "—" leaves platform with no includes.
  const std::string text =
      "# Map\n\n## Layer table\n\n| module | includes |\n|---|---|\n"
      "| `app` | `common`, `platform` |\n| `common` | `platform` |\n| `platform` | — |\n\n"
      "Not walked: `tests`,\n`bench`.\n\n## Next\n| `ignored` | `x` |\n";
  std::string error;
  const auto map = parseLayerMap(text, &error);
  ASSERT_TRUE(map) << error;
  ASSERT_EQ(map->rows.size(), 3u);
  EXPECT_EQ(map->rows[0].module, "app");
  EXPECT_EQ(map->rows[0].includes, (std::vector<std::string>{"common", "platform"}));
  EXPECT_TRUE(map->rows[2].includes.empty());
  EXPECT_EQ(map->notWalked, (std::vector<std::string>{"tests", "bench"}));

  // The first text has no such heading; the second has the heading but no row, which is a separate
  // error.
  EXPECT_FALSE(parseLayerMap("# Map\n\n## Layers\n", &error));
  EXPECT_EQ(error, "no \"## Layer table\" section");
  EXPECT_FALSE(parseLayerMap("# Map\n\n## Layer table\n\nNothing yet.\n", &error));
  EXPECT_EQ(error, "the layer table has no rows");
}

}  // namespace
}  // namespace wf::layers
