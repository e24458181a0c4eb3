// The tests' JSON reader and differ: what the archive and image tests rely on
// when they compare a dump or read a manifest.

#include "tests/common/json_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace {

using ztest::Json;

TEST(JsonReader, ReadsEveryKindAndKeepsNumberText) {
  const Json doc = ztest::parseJson(
      " {\"n\": null, \"t\": true, \"f\": false, \"i\": -12, \"x\": 1.50e2,"
      " \"s\": \"a\\\"\\n\\u00e9\\u20ac\\udb40\\udc41\\udcff\\udc80\","
      " \"a\": [1, [], {}], \"special\": [NaN, Infinity, -Infinity]}\n");
  ASSERT_EQ(doc.kind(), Json::kObject);
  EXPECT_EQ(doc.size(), 8u);
  EXPECT_EQ(doc.members()[0].first, "n") << "members keep the order of the text";
  EXPECT_TRUE(doc["n"].isNull());
  EXPECT_TRUE(doc.has("n"));
  EXPECT_TRUE(doc["t"].asBool());
  EXPECT_EQ(doc["f"].kind(), Json::kBool);
  EXPECT_FALSE(doc["f"].asBool());
  EXPECT_EQ(doc["i"].num(), -12);
  // The text is kept as written, not rebuilt from the value 150.
  EXPECT_EQ(doc["x"].text(), "1.50e2");
  EXPECT_EQ(doc["x"].asNumber(), 150);
  // A surrogate pair as one character, a lone low surrogate from U+DC80 as
  // the byte it escapes.
  EXPECT_EQ(doc["s"].str(), "a\"\n\xc3\xa9\xe2\x82\xac\xf3\xa0\x81\x81\xff\x80");
  EXPECT_EQ(doc["a"].size(), 3u);
  EXPECT_EQ(doc["a"][1].kind(), Json::kArray);
  EXPECT_EQ(doc["a"][2].kind(), Json::kObject);
  EXPECT_TRUE(std::isnan(doc["special"][0].asNumber()));
  EXPECT_EQ(doc["special"][1].asNumber(), HUGE_VAL);
  EXPECT_EQ(doc["special"][2].asNumber(), -HUGE_VAL);
  EXPECT_EQ(doc["special"][2].text(), "-Infinity");
}

TEST(JsonReader, AbsentMembersAndWrongKindsAreTold) {
  const Json doc = ztest::parseJson("{\"s\": \"v\", \"a\": [0]}");
  // An absent key reads as null through operator[] but is told apart by has() and find().
  EXPECT_TRUE(doc["missing"].isNull());
  EXPECT_FALSE(doc.has("missing"));
  EXPECT_EQ(doc.find("missing"), nullptr);
  EXPECT_TRUE(doc["s"]["deeper"].isNull()) << "a member of a string";
  EXPECT_THROW(doc["s"].num(), std::runtime_error);
  EXPECT_THROW(doc["a"][0].str(), std::runtime_error);
  // Index 1 of a one-item array; items_.at throws.
  EXPECT_THROW(doc["a"][1], std::out_of_range);
}

TEST(JsonReader, MalformedTextThrowsWithItsOffset) {
  // Each offset is where the parser stood: "[1, 2" ends at 5, the colon is sought at 5 after the
  // space following "a", and "[1.2.3]" is refused after scanning all of 1.2.3 to offset 6.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "JSON: unexpected end at offset 0"},
      {"[1, 2", "JSON: expected , or ] at offset 5"},
      {"{\"a\" 1}", "JSON: expected : at offset 5"},
      {"{1: 2}", "JSON: expected a key at offset 1"},
      {"\"open", "JSON: unterminated string at offset 5"},
      {"[1] x", "JSON: trailing text at offset 4"},
      {"[1.2.3]", "JSON: bad number at offset 6"},
      {"?", "JSON: unexpected character at offset 0"},
  };
  for (const auto& c : cases) {
    try {
      ztest::parseJson(c.text);
      // Reached only when the text parsed, which no case here should.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message) << c.text;
    }
  }
}

TEST(JsonReader, DiffComparesIntegersByTextAndOtherNumbersByValue) {
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so only a text comparison tells it
  // from 9007199254740992.
  const Json expected = ztest::parseJson(
      "{\"id\": 9007199254740993, \"x\": 0.5, \"nan\": NaN, \"list\": [1, 2], \"name\": \"a\", \"hash\": null}");
  const struct {
    const char* actual;
    std::vector<std::string> diffs;
  } cases[] = {
      {"{\"id\": 9007199254740993, \"x\": 5e-1, \"nan\": NaN, \"list\": [1, 2], \"name\": \"a\", \"hash\": null}", {}},
      {"{\"id\": 9007199254740992, \"x\": 0.5, \"nan\": NaN, \"list\": [1, 2], \"name\": \"a\", \"hash\": null}",
       {".id: expected 9007199254740993 got 9007199254740992"}},
      {"{\"id\": 9007199254740993, \"x\": 0.25, \"nan\": 1, \"list\": [1], \"name\": \"b\", \"hash\": 0}",
       {".x: expected 0.5 got 0.25", ".nan: expected NaN got 1", ".list: expected 2 items, got 1",
        ".name: expected \"a\" got \"b\"", ".hash: expected null got number"}},
      {"{\"x\": 0.5, \"nan\": NaN, \"list\": [1, 3], \"name\": \"a\", \"hash\": null, \"extra\": 1, \"opt\": 2}",
       {".id: missing", ".list[1]: expected 2 got 3", ".extra: not expected"}},
  };
  // "opt" is optional, so the fourth case reports extra but not opt; lines come in expected's
  // member order, then actual's extras.
  for (const auto& c : cases)
    EXPECT_EQ(ztest::diffJson(expected, ztest::parseJson(c.actual), {"opt"}), c.diffs) << c.actual;
  const Json many = ztest::parseJson("[1, 2, 3, 4]");
  // Four differing items but maxDiffs 2: each later call returns at once because two lines are
  // already held.
  EXPECT_EQ(ztest::diffJson(many, ztest::parseJson("[5, 6, 7, 8]"), {}, 2).size(), 2u);
}

TEST(JsonReader, ReadsPlainAndGzippedFiles) {
  const ztest::TempDir dir("zarn_json");
  const std::string text = "{\"k\": [1, 2, 3]}";
  ASSERT_TRUE(ztest::writeFile(dir.file("plain.json"), text));
  EXPECT_EQ(ztest::readTextFile(dir.file("plain.json")), text);

  const std::string packed = dir.file("packed.json.gz");
  // Written with zlib itself, so readTextFile is checked against a real gzip stream, chosen by the
  // .gz suffix.
  gzFile f = gzopen(packed.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(gzwrite(f, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
  ASSERT_EQ(gzclose(f), Z_OK);
  EXPECT_EQ(ztest::readTextFile(packed), text);

  // A missing file throws, just as malformed text does.
  EXPECT_THROW(ztest::readTextFile(dir.file("absent.json")), std::runtime_error);
}

}  // namespace
