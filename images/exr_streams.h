#pragma once
// OpenEXR's stream interfaces over the base library's byte streams. Every
// OpenEXR file this library opens by name is read through
// Imf::StdIFStream_PStream (buffered) and written through
// Imf::StdOFStream_PStream; failures are thrown as OpenEXR's exceptions.
// The standard-stream pair behaves as OpenEXR's own StdIFStream and
// StdOFStream; nothing in the library constructs it.

#include <ImfIO.h>

#include <fstream>

class PBufferedStream;
class PFileStream;
class PStream;

namespace Imf {

class StdIFStream_PStream : public IStream {
 public:
  // Opens an existing file for reading through a 4096-byte buffer; throws
  // Iex::IoExc with the open's status when it fails.
  explicit StdIFStream_PStream(const char fileName[]);
  // Reads an open stream the caller keeps owning.
  StdIFStream_PStream(PStream* stream, const char fileName[]);
  ~StdIFStream_PStream() override;
  StdIFStream_PStream(const StdIFStream_PStream&) = delete;
  StdIFStream_PStream& operator=(const StdIFStream_PStream&) = delete;

  // Exactly n bytes or an exception.
  bool read(char c[/*n*/], int n) override;
  uint64_t tellg() override;
  void seekg(uint64_t pos) override;
  void clear() override;
  // The stream's length in bytes.
  uint64_t size();

 private:
  PStream* stream_;
  bool ownsStream_;
  PFileStream* file_;  // the file under an owned buffered stream, else null
};

class StdOFStream_PStream : public OStream {
 public:
  // Creates (or truncates) the file; throws Iex::IoExc with the open's status
  // when that fails.
  explicit StdOFStream_PStream(const char fileName[]);
  // Writes to an open stream the caller keeps owning.
  StdOFStream_PStream(PStream* stream, const char fileName[]);
  ~StdOFStream_PStream() override;
  StdOFStream_PStream(const StdOFStream_PStream&) = delete;
  StdOFStream_PStream& operator=(const StdOFStream_PStream&) = delete;

  void write(const char c[/*n*/], int n) override;
  uint64_t tellp() override;
  void seekp(uint64_t pos) override;

 private:
  PStream* stream_;
  bool ownsStream_;
};

class StdIFStream_fstream : public IStream {
 public:
  explicit StdIFStream_fstream(const char fileName[]);
  StdIFStream_fstream(std::ifstream& is, const char fileName[]);
  ~StdIFStream_fstream() override;
  StdIFStream_fstream(const StdIFStream_fstream&) = delete;
  StdIFStream_fstream& operator=(const StdIFStream_fstream&) = delete;

  bool read(char c[/*n*/], int n) override;
  uint64_t tellg() override;
  void seekg(uint64_t pos) override;
  void clear() override;

 private:
  std::ifstream* is_;
  bool deleteStream_;
};

class StdOFStream_fstream : public OStream {
 public:
  explicit StdOFStream_fstream(const char fileName[]);
  StdOFStream_fstream(std::ofstream& os, const char fileName[]);
  ~StdOFStream_fstream() override;
  StdOFStream_fstream(const StdOFStream_fstream&) = delete;
  StdOFStream_fstream& operator=(const StdOFStream_fstream&) = delete;

  void write(const char c[/*n*/], int n) override;
  uint64_t tellp() override;
  void seekp(uint64_t pos) override;

 private:
  std::ofstream* os_;
  bool deleteStream_;
};

}  // namespace Imf
