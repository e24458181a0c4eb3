// Commands run against their syntax: a refused line never reaches doIt.
#include <gtest/gtest.h>

#include <string>

#include "maya/host/host.h"
#include "tests/maya/test_plugin.h"

using testplugin::CountingCommand;

// Checks that the host parses each command line against the command's declared syntax before
// running it. Unknown flags, missing or non-integer arguments, stray words and integers outside
// int all come back as kInvalidParameter without reaching doIt, and an unknown command is
// kNotFound. Accepted flags reach doIt by short or long name. The fixture loads the test plug-in
// into a fresh Host and zeroes the static doIt counter, so each test counts from zero. The last
// test builds an MSyntax and MArgDatabase directly to check typed flag arguments.
class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.loadPlugin("tests", testplugin::initializePlugin, testplugin::uninitializePlugin));
    // doItCalls is static and outlives each Host, so without this reset counts from earlier tests
    // would leak in.
    CountingCommand::doItCalls = 0;
  }
  zhost::Host host;
};

TEST_F(CommandTest, BadLinesAreRefusedBeforeDoIt) {
  const char* refused[] = {
      "countIt -x",                       // unknown flag
      "countIt -p",                       // missing argument
      "countIt -c many",                  // not an integer
      "countIt -c 1.5",                   // not an integer
      "countIt stray",                    // no positional arguments in the syntax
      "countIt -path",                    // long flag, missing argument
      "countIt -c 2147483648",            // beyond the int range
      "countIt -c -2147483649",           // below the int range
      "countIt -c 99999999999999999999",  // beyond any integer type
  };
  // 2147483648 is one past INT_MAX and -2147483649 one below INT_MIN, so the integer parse must
  // refuse overflow rather than wrap.
  for (const char* line : refused) EXPECT_EQ(host.runCommandLine(line), MStatus::kInvalidParameter) << line;
  EXPECT_EQ(CountingCommand::doItCalls, 0);
  EXPECT_EQ(host.runCommandLine("noSuchCommand"), MStatus::kNotFound);
}

TEST_F(CommandTest, FlagsReachDoItByShortAndLongName) {
  std::string result;
  ASSERT_TRUE(host.runCommandLine("countIt -path \"a b.scn\" -count -3 -v", &result));
  EXPECT_EQ(CountingCommand::doItCalls, 1);
  EXPECT_EQ(CountingCommand::lastPath, "a b.scn");
  EXPECT_EQ(CountingCommand::lastCount, -3);
  EXPECT_EQ(result, "-3");
  ASSERT_TRUE(host.runCommand("countIt", {"-c", "4", "-c", "7"}));
  EXPECT_EQ(CountingCommand::lastCount, 7) << "the last use of a flag wins";
  // -2147483647 - 1 spells INT_MIN without a literal that would itself overflow int.
  for (int edge : {2147483647, -2147483647 - 1}) {
    ASSERT_TRUE(host.runCommand("countIt", {"-c", std::to_string(edge)})) << edge;
    EXPECT_EQ(CountingCommand::lastCount, edge);
  }
  EXPECT_EQ(CountingCommand::lastPath, "");
}

TEST(ArgDatabaseTest, TypedFlagArguments) {
  MSyntax syntax;
  ASSERT_TRUE(syntax.addFlag("-n", "-number", MSyntax::kDouble, MSyntax::kBoolean));
  EXPECT_FALSE(syntax.addFlag("-n", "-other")) << "a taken flag";
  EXPECT_FALSE(syntax.addFlag("n", "-nodash"));
  MArgList args;
  args.addArg(MString("-number"));
  args.addArg(MString("2.5"));
  args.addArg(MString("on"));
  MStatus st;
  MArgDatabase db(syntax, args, &st);
  ASSERT_TRUE(st);
  double d = 0;
  bool b = false;
  int i = 0;
  EXPECT_TRUE(db.getFlagArgument("-n", 0, d));
  EXPECT_TRUE(db.getFlagArgument("-number", 1, b));
  EXPECT_FALSE(db.getFlagArgument("-n", 0, i)) << "2.5 is no integer";
  EXPECT_FALSE(db.getFlagArgument("-n", 2, d)) << "no third argument";
  EXPECT_DOUBLE_EQ(d, 2.5);
  EXPECT_TRUE(b);
  EXPECT_FALSE(db.isFlagSet("-zz"));
}
