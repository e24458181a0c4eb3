#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "base/debug_printf.h"
#include "base/error_chain.h"
#include "base/exception_msg.h"
#include "base/system_error.h"
#include "platform/debug_output.h"

namespace {

TEST(ExceptionMsg, FormatsAndTruncatesAt1023) {
  std::string big(2000, 'z');
  ZUtils::ExceptionMsg e("%s", big.c_str());
  EXPECT_EQ(std::string(e.getMessage()), big.substr(0, 1023));

  try {
    throw ZUtils::ExceptionMsg("[%s] code %d", "Unit", 7);
  } catch (const ZUtils::ExceptionMsg& caught) {
    EXPECT_STREQ(caught.getMessage(), "[Unit] code 7");
  }
}

TEST(ErrorChain, MessagesAreFormattedAndCut) {
  std::string big(2000, 'm');
  ErrorChain c("fn", -3, "%s", big.c_str());
  ASSERT_NE(c.head(), nullptr);
  EXPECT_EQ(std::string(c.head()->message), big.substr(0, 511));
  EXPECT_STREQ(c.head()->function, "fn");

  ErrorChain n("fn2", -4, nullptr);
  EXPECT_STREQ(n.head()->message, "");
  EXPECT_EQ(n.getCode(), -4);
}

TEST(ErrorChain, CodesByPosition) {
  ErrorChain empty;
  EXPECT_EQ(empty.getCode(), 0);
  EXPECT_EQ(empty.getCodeAt(3), 0);
  EXPECT_TRUE(empty.isEmpty());

  ErrorChain c("ZUtils::decodeZipBuffer", -1, "bad %s", "header");
  c.prependCode(-7);
  EXPECT_EQ(c.getCode(), -7);
  EXPECT_EQ(c.getCodeAt(1), -1);
  EXPECT_EQ(c.getCodeAt(2), 0);
  EXPECT_EQ(c.getCodeAt(-1), 0);
  EXPECT_EQ(c.head()->function, nullptr);
  EXPECT_STREQ(c.getRecordAt(1)->message, "bad header");
  c.prepend("outer", -9, "wrapped %d", 2);
  EXPECT_EQ(c.getCode(), -9);
  EXPECT_EQ(c.getCodeAt(2), -1);
}

TEST(ErrorChain, CopySurvivesDestructionOfTheOriginal) {
  ErrorChain* a = new ErrorChain("f", -1, "first");
  a->prependCode(-7);
  ErrorChain copy(*a);
  delete a;
  EXPECT_EQ(copy.getCode(), -7);
  EXPECT_EQ(copy.getCodeAt(1), -1);  // the older record stays with the copy
}

TEST(ErrorChain, PrependingToACopyLeavesTheOriginalWhole) {
  ErrorChain c("f", -1, "r0");
  c.prepend("f", -2, "r1");  // C = r1 -> r0
  {
    ErrorChain d(c);
    d.prepend("g", -3, "r2");  // D = r2 -> r1 -> r0, sharing r1
    EXPECT_EQ(d.getCodeAt(2), -1);
  }  // destroying D must not free r1 or r0
  EXPECT_EQ(c.getCode(), -2);
  EXPECT_EQ(c.getCodeAt(1), -1);
  EXPECT_STREQ(c.getRecordAt(1)->message, "r0");
}

TEST(ErrorChain, AssignmentAndRelease) {
  ErrorChain a("a", -1, nullptr);
  ErrorChain b("b", -2, nullptr);
  b.prependCode(-3);
  a = b;
  EXPECT_EQ(a.getCode(), -3);
  const ErrorChain& same = a;
  a = same;
  EXPECT_EQ(a.getCodeAt(1), -2);
  {
    ErrorChain t(b);
    t.release();
    EXPECT_TRUE(t.isEmpty());
  }
  b.release();  // a still holds both records
  EXPECT_EQ(a.getCodeAt(1), -2);
  ErrorChain moved(std::move(a));
  EXPECT_EQ(moved.getCode(), -3);
  EXPECT_TRUE(a.isEmpty());  // NOLINT: moved-from state is defined: empty
}

TEST(ErrorChain, LongChainReleasesWithoutRecursion) {
  ErrorChain c("f", -1, nullptr);
  for (int i = 0; i < 200000; ++i) c.prependCode(-2);
  EXPECT_EQ(c.getCodeAt(200000), -1);
}

TEST(DebugPrintf, WritesToTheSinkCutAt511) {
  std::string got;
  zplat::setDebugSink([&got](const char* t) { got += t; });
  debugPrintf("[WinThreadManager] Constructor.\n");
  EXPECT_EQ(got, "[WinThreadManager] Constructor.\n");
  got.clear();
  std::string big(2000, 'd');
  debugPrintf("%s", big.c_str());
  EXPECT_EQ(got, big.substr(0, 511));
  zplat::setDebugSink(nullptr);
  debugPrintf("silent\n");  // no sink: nothing, no crash
  EXPECT_EQ(got, big.substr(0, 511));
}

TEST(SystemErrorText, NamesTheErrorInWordsOnEveryThreadAtOnce) {
  const std::vector<std::pair<int, std::string>> cases = {
      {ENOENT, "No such file or directory"}, {EACCES, "Permission denied"}, {EISDIR, "Is a directory"}};
  for (const auto& c : cases) EXPECT_EQ(ZUtils::systemErrorText(c.first), c.second);
  // A number the C library does not know still gets words, never an empty text.
  EXPECT_NE(ZUtils::systemErrorText(99999).find("99999"), std::string::npos);

  // Unknown numbers are where strerror writes into its one buffer: threads
  // asking for different ones at once must each get their own.
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &wrong] {
      const int err = 100000 + t;
      for (int i = 0; i < 2000; ++i)
        if (ZUtils::systemErrorText(err).find(std::to_string(err)) == std::string::npos) ++wrong[t];
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
