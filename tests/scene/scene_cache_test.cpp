// The scene cache: keys, table growth, frame lookup and the assets path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "scene/scene_cache.h"

using ZarnPipe::PreviewMeshRecord;
using ZarnPipe::ZarnSceneCache;
using ZarnPipe::ZarnSceneData;

namespace {

// An absent variable reads as "<unset>", so it compares differently from an empty value.
std::string assetsPath() {
  const char* v = std::getenv("ZARN_ASSETS_PATH");
  return v ? v : "<unset>";
}

// Stores frames first..last, each with one record whose offset x is the frame.
void storeFrames(ZarnSceneData& scene, int first, int last) {
  // Each frame gets a fresh list, whose ownership moves into the scene with storeFrame.
  for (int f = first; f <= last; ++f) {
    ZarnSceneData::FrameRecords list;
    list.emplace_back(new PreviewMeshRecord);
    list.back()->transform.offset.x = f;
    scene.storeFrame(f, std::move(list));
  }
}

// -1 marks a result that does not hold exactly one record; every frame stored in these tests is
// positive, so it cannot be mistaken for one.
double shownFrame(const ZarnSceneData& scene, int frame) {
  ZarnPipe::PreviewRecordList l = scene.getFrameMeshes(frame);
  return l.size() == 1 ? l[0]->transform.offset.x : -1.0;
}

}  // namespace

// Paths are compared as exact text, so a difference in case or in separators makes a distinct
// scene.
TEST(SceneCache, KeysAreExactTexts) {
  ZarnSceneCache cache;
  ZarnSceneData* a = cache.findOrCreate("/scenes/Shot.scn");
  EXPECT_EQ(cache.findOrCreate("/scenes/Shot.scn"), a);
  ZarnSceneData* b = cache.findOrCreate("/scenes/shot.scn");
  ZarnSceneData* c = cache.findOrCreate("\\scenes\\Shot.scn");
  EXPECT_NE(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(b, c);
  EXPECT_EQ(cache.count(), 3);
  EXPECT_TRUE(a->fileName().equals("/scenes/Shot.scn"));
  EXPECT_FALSE(a->hasFrames());
  EXPECT_EQ(cache.find("/scenes/Shot.scn"), a);
  EXPECT_EQ(cache.find("/scenes/SHOT.scn"), nullptr);
  EXPECT_EQ(cache.find(nullptr), nullptr);
  // The empty path is a key like any other, and a null key stands for it.
  ZarnSceneData* empty = cache.findOrCreate(ZUtils::CharString());
  EXPECT_EQ(cache.find(nullptr), empty);
  EXPECT_EQ(cache.findOrCreate(""), empty);
}

// Ten scenes fit in 13 buckets and the eleventh grows the table to 29; remove returns 0 for a
// removed key and 1 for an absent one.
TEST(SceneCache, GrowsAtTheEleventhSceneAndShrinksBelowAFifth) {
  ZarnSceneCache cache;
  for (int i = 0; i < 10; ++i) cache.findOrCreate(("/s/" + std::to_string(i) + ".scn").c_str());
  EXPECT_EQ(cache.bucketCount(), 13);
  cache.findOrCreate("/s/10.scn");
  EXPECT_EQ(cache.bucketCount(), 29);
  for (int i = 10; i > 5; --i) EXPECT_EQ(cache.remove(("/s/" + std::to_string(i) + ".scn").c_str()), 0);
  EXPECT_EQ(cache.count(), 6);
  EXPECT_EQ(cache.bucketCount(), 29) << "6 of 29 is still 20 %";
  // 5 of 29 is about 17 %, below a fifth, so the table shrinks back to 13 buckets.
  cache.remove("/s/5.scn");
  EXPECT_EQ(cache.bucketCount(), 13);
  for (int i = 4; i >= 0; --i) cache.remove(("/s/" + std::to_string(i) + ".scn").c_str());
  EXPECT_EQ(cache.count(), 0);
  EXPECT_EQ(cache.bucketCount(), 13) << "13 buckets never shrink";
  EXPECT_EQ(cache.remove("/s/0.scn"), 1);
}

TEST(SceneCache, RemoveAndClearDestroyScenesWithTheirRecords) {
  ZarnSceneCache cache;
  storeFrames(*cache.findOrCreate("/r/a.scn"), 1, 5);
  storeFrames(*cache.findOrCreate("/r/b.scn"), 1, 3);
  storeFrames(*cache.findOrCreate("/r/c.scn"), 2, 2);
  EXPECT_EQ(cache.remove("/r/a.scn"), 0);
  EXPECT_EQ(cache.find("/r/a.scn"), nullptr);
  EXPECT_NE(cache.find("/r/b.scn"), nullptr);
  cache.clear();
  EXPECT_EQ(cache.count(), 0);
  EXPECT_EQ(cache.bucketCount(), 13);
  // Usable again after clearing; the destructor frees what is left (LeakSanitizer watches).
  storeFrames(*cache.findOrCreate("/r/a.scn"), 1, 2);
  EXPECT_EQ(cache.count(), 1);
}

// A frame before the first stored one shows the first and a frame after the last shows the last,
// including at the INT32 limits.
TEST(SceneCache, FramesOutsideTheStoredRangeShowItsEnds) {
  ZarnSceneData scene("x.scn");
  EXPECT_TRUE(scene.getFrameMeshes(1).empty());
  storeFrames(scene, 1, 10);
  struct {
    int asked;
    double shown;
  } cases[] = {{0, 1}, {-100, 1}, {1, 1}, {5, 5}, {10, 10}, {25, 10}, {INT32_MAX, 10}, {INT32_MIN, 1}};
  for (auto& c : cases) EXPECT_EQ(shownFrame(scene, c.asked), c.shown) << c.asked;

  ZarnSceneData one("y.scn");
  storeFrames(one, 7, 7);
  EXPECT_EQ(shownFrame(one, -3), 7);
  EXPECT_EQ(shownFrame(one, 7), 7);
  EXPECT_EQ(shownFrame(one, 300), 7);

  // Only frames 1 and 5 are stored, so the range is 1 to 5 and frame 3 falls inside it instead of
  // being clamped.
  ZarnSceneData gap("z.scn");
  storeFrames(gap, 1, 1);
  storeFrames(gap, 5, 5);
  EXPECT_TRUE(gap.getFrameMeshes(3).empty()) << "a missing frame inside the range shows nothing";
  EXPECT_EQ(shownFrame(gap, 5), 5);
  gap.clearFrames();
  EXPECT_FALSE(gap.hasFrames());
}

// The new scene's folder is rewritten with backslashes and a trailing '/', then put first with a
// ';' before the old value.
TEST(SceneCache, NewScenesPutTheirFolderInFrontOfTheAssetsPath) {
  setenv("ZARN_ASSETS_PATH", "/start", 1);
  ZarnSceneCache cache;
  cache.findOrCreate("/proj/one/a.scn");
  EXPECT_EQ(assetsPath(), "\\proj\\one/;/start");
  cache.findOrCreate("/proj/two/b.scn");
  EXPECT_EQ(assetsPath(), "\\proj\\two/;\\proj\\one/;/start");
  // A cached scene changes nothing; a new scene of a listed folder moves it to the front.
  cache.findOrCreate("/proj/one/a.scn");
  EXPECT_EQ(assetsPath(), "\\proj\\two/;\\proj\\one/;/start");
  cache.findOrCreate("/proj/one/c.scn");
  EXPECT_EQ(assetsPath(), "\\proj\\one/;\\proj\\two/;/start");
}

// For "/p/b.scn" over "\\p/;/x;\\p", the folder becomes "\\p/"; both listed forms of it are
// dropped and it is put first, giving "\\p/;/x".
TEST(SceneCache, AssetsPathRewriteCases) {
  struct Case {
    const char* before;  // null: unset
    const char* file;
    const char* after;  // null: unset
  } cases[] = {
      {nullptr, "/p/a.scn", "\\p/"},
      {"", "/p/a.scn", "\\p/"},
      {"/x;/y", "a.scn", "/x;/y"},                  // no folder: no root added
      {nullptr, "", nullptr},                       // the empty path
      {"/x", "/p;q/a.scn", "/x"},                   // a ';' would split the folder
      {"\\p/;/x;\\p", "/p/b.scn", "\\p/;/x"},       // listed twice: one entry, in front
      {"/x;\\p\\;;/y", "/p/b.scn", "\\p/;/x;;/y"},  // the user's empty entry stays
  };
  // The variable is process-wide, so each case sets or unsets it first; otherwise the previous
  // case's result would become this case's starting value.
  for (const Case& c : cases) {
    if (c.before)
      setenv("ZARN_ASSETS_PATH", c.before, 1);
    else
      unsetenv("ZARN_ASSETS_PATH");
    ZarnPipe::setAssetsSearchPath(c.file);
    EXPECT_EQ(assetsPath(), c.after ? c.after : "<unset>") << c.file << " over " << (c.before ? c.before : "<unset>");
  }
}

// Adding "\\folder/;" (9 characters) to 32760 characters goes past the 32767 limit, so the call
// returns 0 and leaves the variable unchanged.
TEST(SceneCache, AnOverlongAssetsPathIsLeftAsItWas) {
  std::string full(32760, 'x');
  setenv("ZARN_ASSETS_PATH", full.c_str(), 1);
  EXPECT_EQ(ZarnPipe::setAssetsSearchPath("/folder/a.scn"), 0);
  EXPECT_EQ(assetsPath(), full);
  std::string fits(32767 - 5, 'y');  // "\ab/" and ';' make 32767 exactly
  setenv("ZARN_ASSETS_PATH", fits.c_str(), 1);
  EXPECT_EQ(ZarnPipe::setAssetsSearchPath("/ab/a.scn"), 1);
  EXPECT_EQ(assetsPath(), "\\ab/;" + fits);
}
