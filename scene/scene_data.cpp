#include "scene/scene_data.h"

#include <unordered_set>

#include "base/path_utils.h"
#include "scene/scene_parser_factory.h"

namespace ZarnPipe {

ZarnSceneData::ZarnSceneData(const ZUtils::CharString& fileName)
    : parser_(nullptr), fileName_(fileName), shareMeshFiles_(true), meshFileReads_(0), parseFailed_(false) {}

ZarnSceneData::~ZarnSceneData() {
  clearFrames();
  closeParser();
}

PreviewRecordList ZarnSceneData::getFrameMeshes(int frame) const {
  PreviewRecordList out;
  if (frames_.empty()) return out;
  const FrameRecords* list;
  if (frames_.size() == 1) {
    list = &frames_.begin()->second;
  } else if (frame < frames_.begin()->first) {
    list = &frames_.begin()->second;
  } else if (frame > frames_.rbegin()->first) {
    list = &frames_.rbegin()->second;
  } else {
    auto it = frames_.find(frame);
    if (it == frames_.end()) return out;
    list = &it->second;
  }
  out.reserve(list->size());
  for (const auto& r : *list) out.push_back(r.get());
  return out;
}

void ZarnSceneData::clearFrames() { frames_.clear(); }

std::vector<int> ZarnSceneData::frameNumbers() const {
  std::vector<int> out;
  out.reserve(frames_.size());
  for (const auto& f : frames_) out.push_back(f.first);
  return out;
}

uint64_t ZarnSceneData::getMemUsage() const {
  uint64_t total = 0;
  std::unordered_set<const PreviewMesh*> meshes;
  for (const auto& f : frames_) {
    // A map node holds the key and the list object; the list its pointers.
    total += sizeof(f) + 4 * sizeof(void*) + f.second.capacity() * sizeof(void*);
    for (const auto& r : f.second) {
      total += r->getMemUsage();
      // A shared mesh's count block, made with it, sits beside it.
      if (r->preview && meshes.insert(r->preview.get()).second) total += r->preview->getMemUsage() + 2 * sizeof(long);
    }
  }
  return total;
}

void ZarnSceneData::storeFrame(int frame, FrameRecords records) { frames_[frame] = std::move(records); }

std::string ZarnSceneData::parseErrorText() const {
  if (!parseFailed_) return std::string();
  const char* scene = fileName_.ptr() ? fileName_.ptr() : "";
  // Errors inside an included file name that file; others may name none.
  const char* where = parseError_.file.empty() ? scene : parseError_.file.ptr();
  std::string text = std::string("ZarnScene: error in \"") + where + "\"";
  if (parseError_.line > 0) text += " at line " + std::to_string(parseError_.line);
  if (!parseError_.message.empty()) text += std::string(": ") + parseError_.message.ptr();
  // The parser names included files in its own normal form.
  const ZUtils::CharString a = ZUtils::normalizePath(where), b = ZUtils::normalizePath(scene);
  if (std::string(a.ptr() ? a.ptr() : "") != (b.ptr() ? b.ptr() : ""))
    text += std::string(" (loading \"") + scene + "\")";
  return text;
}

void ZarnSceneData::closeParser() {
  destroySceneParserObject(parser_);
  parser_ = nullptr;
}

}  // namespace ZarnPipe
