// Error records and the parser's exceptions.

#include <gtest/gtest.h>

#include <memory>

#include "parser/error_info.h"
#include "parser/exceptions.h"

namespace {

// A default record has an empty file and message and a line of 0.
TEST(ErrorInfo, FreshRecordIsEmpty) {
  ZUtils::ErrorInfo e;
  EXPECT_TRUE(e.file.empty());
  EXPECT_TRUE(e.message.empty());
  EXPECT_EQ(e.line, 0);
}

// Assigning a record shares its strings' storage, yet the copy must keep the old text after the
// original's message is freed, its file reassigned and the record destroyed.
TEST(ErrorInfo, CopyOutlivesTheOriginal) {
  ZUtils::ErrorInfo copy;
  {
    auto original = std::make_unique<ZUtils::ErrorInfo>();
    original->file = "scene.scn";
    original->line = 12;
    original->message = "expected a \";\" after property definition";
    copy = *original;
    EXPECT_EQ(copy.message.ptr(), original->message.ptr());  // shared, not copied
    original->message.freeMem();
    original->file = "other";
  }
  EXPECT_STREQ(copy.file.ptr(), "scene.scn");
  EXPECT_EQ(copy.line, 12);
  EXPECT_STREQ(copy.message.ptr(), "expected a \";\" after property definition");
}

// Each exception class is caught through ZUtils::Exception, with what() giving the text it was
// built with; one made without text gives an empty what() and an empty message.
TEST(Exceptions, CaughtThroughTheBaseWithTheirMessages) {
  try {
    throw ZUtils::InvalidSyntaxException(ZUtils::CharString("Expected identifier"));
  } catch (const ZUtils::Exception& e) {
    EXPECT_STREQ(e.what(), "Expected identifier");
  }
  try {
    throw ZUtils::NotIndexableException();
  } catch (const ZUtils::Exception& e) {
    EXPECT_STREQ(e.what(), "");
    EXPECT_TRUE(e.getMessage().empty());
  }
  bool caught = false;
  // The InvalidSyntaxException handler comes first, so reaching the second handler shows
  // InvalidSourceFile is not caught as one; a copy of it shares the message buffer.
  try {
    throw ZUtils::InvalidSourceFile(ZUtils::CharString("Cannot open file \"x\""));
  } catch (const ZUtils::InvalidSyntaxException&) {
    ADD_FAILURE() << "wrong class caught";
  } catch (const ZUtils::InvalidSourceFile& e) {
    caught = true;
    ZUtils::InvalidSourceFile copy(e);
    EXPECT_EQ(copy.getMessage().ptr(), e.getMessage().ptr());
  }
  EXPECT_TRUE(caught);
  for (int k = 0; k < 2; ++k) {
    try {
      if (k == 0) throw ZUtils::InvalidOpException(ZUtils::CharString("op"));
      throw ZUtils::BadRefException(ZUtils::CharString("ref"));
    } catch (const ZUtils::Exception& e) {
      EXPECT_STREQ(e.what(), k == 0 ? "op" : "ref");
    }
  }
}

}  // namespace
