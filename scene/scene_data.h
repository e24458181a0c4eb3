#pragma once
// One cached scene: the preview records of every loaded frame, the parser
// while frames are being loaded, and the scene file's name.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/char_string.h"
#include "parser/error_info.h"
#include "scene/preview_mesh_record.h"

namespace ZUtils {
class Parser;
}

namespace ZarnPipe {

// Called while frames load: the percentage done and a text to show.
typedef std::function<void(int* percent, const char* text)> LoadProgressCallback;

typedef std::vector<const PreviewMeshRecord*> PreviewRecordList;

class ZarnSceneData {
 public:
  explicit ZarnSceneData(const ZUtils::CharString& fileName);
  ~ZarnSceneData();
  ZarnSceneData(const ZarnSceneData&) = delete;
  ZarnSceneData& operator=(const ZarnSceneData&) = delete;

  // Parses the file and walks frames start .. start + count - 1 into preview
  // records of at most faceBudget triangles per source mesh, replacing all
  // stored frames. Returns 0 when the file was parsed, 1 when no parser could
  // be made (the frames are then empty).
  int loadFrames(const int* start, const int* count, int faceBudget, const LoadProgressCallback& progress);

  // The records of a frame (shared, not copied): those of the first stored
  // frame below the stored range, of the last above it, none for a missing
  // frame inside it or when nothing is stored.
  PreviewRecordList getFrameMeshes(int frame) const;

  // Destroys every record of every frame.
  void clearFrames();

  bool hasFrames() const { return !frames_.empty(); }
  int frameCount() const { return static_cast<int>(frames_.size()); }
  // Stored frame numbers, ascending.
  std::vector<int> frameNumbers() const;
  // Bytes of all stored records, their frame lists and their preview meshes
  // (each shared mesh counted once).
  uint64_t getMemUsage() const;

  const ZUtils::CharString& fileName() const { return fileName_; }
  ZUtils::Parser* parser() const { return parser_; }

  // When the last load's parse of the file failed: one line naming the file,
  // the line and the parser's message (the frames then hold what the parser
  // made before it stopped). Empty otherwise.
  std::string parseErrorText() const;
  // When the last load's parse went on without a file an #include names,
  // as it does when the file is not found: one line naming the first such
  // directive (its file and line) and why, and how many more there were.
  // Empty otherwise.
  std::string skippedIncludeText() const;

  typedef std::vector<std::unique_ptr<PreviewMeshRecord>> FrameRecords;
  // Stores a frame's records (replacing what the frame held).
  void storeFrame(int frame, FrameRecords records);

 private:
  void openParser();
  void closeParser();

  std::map<int, FrameRecords> frames_;
  ZUtils::Parser* parser_;
  ZUtils::CharString fileName_;
  bool parseFailed_;                // the last load's parse failed
  ZUtils::ErrorInfo parseError_;    // the parser's account of why
  int skippedIncludes_ = 0;         // #include files the last parse went on without
  ZUtils::ErrorInfo firstSkipped_;  // the first of them
};

}  // namespace ZarnPipe
