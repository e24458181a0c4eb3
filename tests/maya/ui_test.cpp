// Progress window, messages and status reports of the stand-in.
#include <gtest/gtest.h>
#include <maya/MGlobal.h>
#include <maya/MProgressWindow.h>

#include "maya/internal/recorder.h"

namespace {

// Renders each recorded progress event as call(argument), with a trailing ! when the call failed,
// so a whole call sequence compares as one vector.
std::vector<std::string> calls() {
  std::vector<std::string> out;
  for (const auto& e : zmaya::progressEvents()) out.push_back(e.call + "(" + e.arg + ")" + (e.ok ? "" : "!"));
  return out;
}

}  // namespace

TEST(ProgressWindowTest, ReserveIsExclusiveAndEveryCallIsRecorded) {
  zmaya::clearProgressEvents();
  // Calls made before reserve fail but are still recorded, as the expected log shows.
  EXPECT_FALSE(MProgressWindow::setTitle("early")) << "calls need the window";
  ASSERT_TRUE(MProgressWindow::reserve());
  EXPECT_FALSE(MProgressWindow::reserve()) << "held";
  EXPECT_TRUE(MProgressWindow::setTitle("ZarnScene: a"));
  EXPECT_TRUE(MProgressWindow::setProgressRange(0, 100));
  EXPECT_TRUE(MProgressWindow::startProgress());
  EXPECT_TRUE(MProgressWindow::setProgressStatus("Frame: 1"));
  EXPECT_TRUE(MProgressWindow::setProgress(50));
  EXPECT_EQ(MProgressWindow::progress(), 50);
  EXPECT_TRUE(MProgressWindow::endProgress());
  EXPECT_TRUE(MProgressWindow::reserve()) << "free again after endProgress";
  // Releases the window again so later tests can reserve it.
  MProgressWindow::endProgress();
  std::vector<std::string> expected = {"setTitle(early)!",
                                       "reserve()",
                                       "reserve()!",
                                       "setTitle(ZarnScene: a)",
                                       "setProgressRange(0 100)",
                                       "startProgress()",
                                       "setProgressStatus(Frame: 1)",
                                       "setProgress(50)",
                                       "endProgress()",
                                       "reserve()",
                                       "endProgress()"};
  EXPECT_EQ(calls(), expected);
}

TEST(ProgressWindowTest, FaultsFailChosenCalls) {
  // After this injection only the next reserve fails, and it leaves the window free.
  zmaya::injectFault(zmaya::Fault::ProgressReserve);
  EXPECT_FALSE(MProgressWindow::reserve());
  EXPECT_FALSE(zmaya::progressWindowHeld());
  ASSERT_TRUE(MProgressWindow::reserve());
  // After this injection the first setProgress succeeds and the next two fail, so progress keeps
  // the last accepted value, 1.
  zmaya::injectFault(zmaya::Fault::ProgressSetProgress, 1, -1);
  EXPECT_TRUE(MProgressWindow::setProgress(1));
  EXPECT_FALSE(MProgressWindow::setProgress(2));
  EXPECT_FALSE(MProgressWindow::setProgress(3));
  EXPECT_EQ(MProgressWindow::progress(), 1);
  zmaya::injectFault(zmaya::Fault::ProgressEnd);
  EXPECT_FALSE(MProgressWindow::endProgress());
  EXPECT_FALSE(zmaya::progressWindowHeld()) << "a failed end still gives the window back";
  // Removes the remaining faults so they cannot fail calls in later tests.
  zmaya::clearFaults();
}

TEST(MessagesTest, WarningsAndErrorsAreRecordedAndEchoed) {
  zmaya::clearMessages();
  testing::internal::CaptureStderr();
  // MString() + 0.5 appends the double's text, 0.5, to an empty string.
  MGlobal::displayWarning("Zarn: check (dif: " + (MString() + 0.5) + ")");
  MGlobal::displayError("Zarn: broken");
  std::string err = testing::internal::GetCapturedStderr();
  // Messages reach stderr with "// Warning: " or "// Error: " in front, while the recorder keeps
  // only the text passed in.
  EXPECT_EQ(err, "// Warning: Zarn: check (dif: 0.5)\n// Error: Zarn: broken\n");
  EXPECT_EQ(zmaya::warnings(), std::vector<std::string>{"Zarn: check (dif: 0.5)"});
  EXPECT_EQ(zmaya::errors(), std::vector<std::string>{"Zarn: broken"});
  zmaya::clearMessages();
  EXPECT_TRUE(zmaya::errors().empty());
}

TEST(StatusTest, PerrorDescribesTheCode) {
  testing::internal::CaptureStderr();
  // An empty prefix prints no leading colon and space before the code name.
  MStatus(MStatus::kInvalidParameter).perror("");
  MStatus(MStatus::kFailure).perror("registerNode");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "(kInvalidParameter): Invalid parameter or object\n"
            "registerNode: (kFailure): Operation failed\n");
  // A default MStatus is success and tests true; a failure code such as kUnknownParameter tests
  // false.
  EXPECT_TRUE(MStatus());
  EXPECT_FALSE(MStatus(MStatus::kUnknownParameter));
}
