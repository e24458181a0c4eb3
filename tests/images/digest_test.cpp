// The "SHA-1=" tag search of the digest functions.

#include <gtest/gtest.h>

#include <cstring>

#include "images/exr_reader.h"
#include "images/sha1_tag.h"
#include "images/tiff_reader.h"

namespace {

struct TagCase {
  const char* text;
  int found;
  const char* digest;
};

// The cases show the search is case-sensitive, the last tag wins, a digest is cut at forty
// characters, and a bare "SHA-1=" counts as found with an empty digest.
TEST(Sha1Tag, ExtractsTheLastTagUpToFortyCharacters) {
  const TagCase cases[] = {
      {"SHA-1=bf100935d1cf8dfde55fe053dcc58a3b0c742ab6", 1, "bf100935d1cf8dfde55fe053dcc58a3b0c742ab6"},
      {"a SHA-1=1111111111111111111111111111111111111111 b SHA-1=2222", 1, "2222"},
      {"SHA-1=4c054912b8fb93525b7170f66ccaa8e8098ece1dffff extra", 1, "4c054912b8fb93525b7170f66ccaa8e8098ece1d"},
      {"note SHA-1=abc123", 1, "abc123"},
      {"SHA-1=", 1, ""},
      {"sha-1=bf100935d1cf8dfde55fe053dcc58a3b0c742ab6", 0, nullptr},
      {"SHA-1", 0, nullptr},
      {"", 0, nullptr},
      {"scanned page 3", 0, nullptr},
  };
  for (const TagCase& c : cases) {
    char digest[41];
    // Filling with 'x' makes the string check fail unless extractSha1Tag writes its own
    // terminator; 41 bytes hold forty characters plus that zero.
    std::memset(digest, 'x', sizeof digest);
    EXPECT_EQ(extractSha1Tag(c.text, digest), c.found) << c.text;
    if (c.found) {
      EXPECT_STREQ(digest, c.digest) << c.text;
    }
  }
  char digest[41];
  EXPECT_EQ(extractSha1Tag(nullptr, digest), 0);
}

TEST(Sha1Tag, DigestFunctionsRefuseSmallBuffersAndNullArguments) {
  char digest[41];
  // A size of 40 leaves no room for forty characters and the terminator, so each function returns
  // 0, as it does for null arguments or a missing file.
  EXPECT_EQ(readExrSha1Tag("x.exr", digest, 40), 0);
  EXPECT_EQ(readTiffSha1Tag("x.tif", digest, 40), 0);
  EXPECT_EQ(readExrSha1Tag(nullptr, digest, 41), 0);
  EXPECT_EQ(readTiffSha1Tag("x.tif", nullptr, 41), 0);
  EXPECT_EQ(readExrSha1Tag("/no/such/file.exr", digest, 41), 0);
  EXPECT_EQ(readTiffSha1Tag("/no/such/file.tif", digest, 41), 0);
}

}  // namespace
