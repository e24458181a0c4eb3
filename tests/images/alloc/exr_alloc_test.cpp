// The OpenEXR stream adapters and loader when memory runs out. This test
// program links allocation functions that fail where the test says
// (tests/common/failing_alloc.h).
#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "images/exr_reader.h"
#include "images/exr_streams.h"
#include "images/image_errors.h"
#include "tests/common/failing_alloc.h"
#include "tests/images/image_test_support.h"

using ztest::gFailNextArray;
using ztest::gFailNothrowIn;

namespace {

// The class and text of what body throws.
std::string thrown(const std::function<void()>& body) {
  try {
    body();
  } catch (const Iex::NullExc& e) {
    return std::string("NullExc: ") + e.what();
  } catch (const std::exception& e) {
    return std::string("other exception: ") + e.what();
  }
  return "nothing thrown";
}

struct AdapterCase {
  const char* what;
  int failAt;  // which of the constructor's own allocations fails
  bool output;
  const char* expected;
};

// A constructor that cannot make its streams reports a null pointer, not a
// bad argument, and leaks none of the streams it did make.
TEST(ExrStreamsOutOfMemory, ConstructorsThrowNullExc) {
  const AdapterCase cases[] = {
      {"input, the file stream", 1, false, "NullExc: StdIFStream/PStream - out of memory"},
      {"input, the buffered stream", 2, false, "NullExc: StdIFStream/PStream - out of memory"},
      {"output, the file stream", 1, true, "NullExc: StdOFStream/PStream - out of memory"},
  };
  for (const AdapterCase& c : cases) {
    imgtest::TempFile f("x.exr", "exists");
    const std::string result = thrown([&] {
      gFailNothrowIn = c.failAt;
      if (c.output)
        Imf::StdOFStream_PStream out(f.path());
      else
        Imf::StdIFStream_PStream in(f.path());
    });
    const bool allFailuresUsed = gFailNothrowIn == 0;
    gFailNothrowIn = 0;
    EXPECT_TRUE(allFailuresUsed) << c.what;
    EXPECT_EQ(result, c.expected) << c.what;
  }
}

// Makes the loader's decoding buffer, the next array allocation after the
// bitmap's storage, fail.
class BufferFailingReceiver : public imgtest::RecordingReceiver {
 public:
  int allocate() override {
    const int made = RecordingReceiver::allocate();
    gFailNextArray = true;
    return made;
  }
};

// A decoding buffer that cannot be made is reported as the memory failure it
// is, not as a read error of the file.
TEST(ExrLoaderOutOfMemory, DecodingBufferFailureGivesCodeFour) {
  imgtest::TempFile f("rgb.exr", "");
  {
    const int width = 4, height = 2;
    Imf::Header header(width, height);
    std::vector<float> plane(size_t(width) * height, 0.5f);
    Imf::FrameBuffer frame;
    for (const char* c : {"R", "G", "B"}) {
      header.channels().insert(c, Imf::Channel(Imf::FLOAT));
      frame.insert(c,
                   Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(plane.data()), sizeof(float), sizeof(float) * width));
    }
    Imf::StdOFStream_PStream stream(f.path());
    Imf::OutputFile file(stream, header);
    file.setFrameBuffer(frame);
    file.writePixels(height);
  }
  BufferFailingReceiver rec;
  const ErrorChain result = loadEXR(f.path(), &rec, nullptr);
  const bool failureUsed = !gFailNextArray;
  gFailNextArray = false;
  EXPECT_TRUE(failureUsed);
  EXPECT_EQ(rec.allocateCalls, 1);
  EXPECT_EQ(result.getCode(), ZUtils::kImgNoMemory);
  ASSERT_NE(result.head(), nullptr);
  EXPECT_STREQ(result.head()->message, "cannot allocate memory");
  EXPECT_EQ(rec.pixelCalls, 0);
}

}  // namespace
