// A deterministic sweep of damage over the small fixtures of each format:
// every file cut at many lengths and with single bits flipped through its
// header and body, each read by the information function and the loader.
// Nothing may crash, write outside the bitmap or twice into a pixel, and no
// descriptor may stay open. (Run under the sanitizers by the test suite.)

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "images/image_format_table.h"
#include "tests/images/image_test_support.h"

namespace {

constexpr size_t kMaxBytes = 64 * 1024;

std::vector<std::string> fixturesWithPrefix(const std::string& prefix) {
  std::vector<std::string> names;
  if (DIR* d = opendir(imgtest::fixtureDir().c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n.compare(0, prefix.size(), prefix) == 0) names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The damaged variants of one file: cuts at every length up to 32 and at 16
// lengths spread over the file, and one bit flipped at every byte of the
// first 128 (the headers) and at 32 spread positions.
std::vector<std::string> variantsOf(const std::string& bytes) {
  std::vector<std::string> out;
  const size_t n = bytes.size();
  for (size_t len = 0; len < std::min<size_t>(n, 32); ++len) out.push_back(bytes.substr(0, len));
  for (size_t k = 1; k < 16; ++k) out.push_back(bytes.substr(0, n * k / 16));
  std::vector<size_t> positions;
  for (size_t i = 0; i < std::min<size_t>(n, 128); ++i) positions.push_back(i);
  for (size_t k = 0; k < 32 && n; ++k) positions.push_back(n * k / 32);
  for (size_t i = 0; i < positions.size(); ++i) {
    std::string v = bytes;
    v[positions[i]] = static_cast<char>(v[positions[i]] ^ (1 << (i % 8)));
    out.push_back(v);
  }
  return out;
}

// An in-memory file that the readers open by its /proc path.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("zarn_image_sweep", 0)), path_("/proc/self/fd/" + std::to_string(fd_)) {}
  ~MemoryFile() { close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  bool ok() const { return fd_ >= 0; }
  void rewrite(const std::string& bytes) const {
    ASSERT_EQ(ftruncate(fd_, 0), 0);
    ASSERT_EQ(pwrite(fd_, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  }
  const char* path() const { return path_.c_str(); }

 private:
  int fd_;
  std::string path_;
};

void sweep(const std::string& prefix) {
  const std::vector<std::string> names = fixturesWithPrefix(prefix);
  ASSERT_FALSE(names.empty());
  MemoryFile f;
  ASSERT_TRUE(f.ok());
  for (const std::string& name : names) {
    const std::string bytes = imgtest::readFileBytes(imgtest::fixture(name));
    if (bytes.size() > kMaxBytes) continue;
    const ImageFormatRow* row = findImageFormatRow(name.c_str());
    ASSERT_NE(row, nullptr) << name;
    const int fds = imgtest::openDescriptorCount();
    for (const std::string& v : variantsOf(bytes)) {
      f.rewrite(v);
      ImageFileInfo info;
      (void)row->info(f.path(), &info);
      if (row->load) {
        imgtest::RecordingReceiver rec(int64_t(1) << 16);
        (void)row->load(f.path(), &rec, &info);
        ASSERT_EQ(rec.outOfBounds, 0) << name;
        ASSERT_EQ(rec.rewrites, 0) << name;
        ASSERT_FALSE(rec.callOrderBroken) << name;
      }
      if (row->digest) {
        char digest[41];
        (void)row->digest(f.path(), digest, sizeof digest);
      }
    }
    ASSERT_EQ(imgtest::openDescriptorCount(), fds) << name;
  }
}

TEST(DamagedFixtures, Png) {
  SKIP_WITHOUT_IMAGE_FIXTURES();
  sweep("png_");
}
TEST(DamagedFixtures, Jpeg) {
  SKIP_WITHOUT_IMAGE_FIXTURES();
  sweep("jpeg_");
}
TEST(DamagedFixtures, Tiff) {
  SKIP_WITHOUT_IMAGE_FIXTURES();
  sweep("tiff_");
}
TEST(DamagedFixtures, Exr) {
  SKIP_WITHOUT_IMAGE_FIXTURES();
  sweep("exr_");
}
TEST(DamagedFixtures, Radiance) {
  SKIP_WITHOUT_IMAGE_FIXTURES();
  sweep("hdr_");
}
TEST(DamagedFixtures, Sgi) {
  SKIP_WITHOUT_IMAGE_FIXTURES();
  sweep("sgi_");
}
TEST(DamagedFixtures, Pic) {
  SKIP_WITHOUT_IMAGE_FIXTURES();
  sweep("pic_");
}
TEST(DamagedFixtures, Bmp) {
  SKIP_WITHOUT_IMAGE_FIXTURES();
  sweep("bmp_");
}
TEST(DamagedFixtures, Targa) {
  SKIP_WITHOUT_IMAGE_FIXTURES();
  sweep("tga_");
}
TEST(DamagedFixtures, Dds) {
  SKIP_WITHOUT_IMAGE_FIXTURES();
  sweep("dds_");
}
TEST(DamagedFixtures, PsdHeader) {
  SKIP_WITHOUT_IMAGE_FIXTURES();
  sweep("psd_");
}

}  // namespace
