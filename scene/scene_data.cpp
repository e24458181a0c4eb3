#include "scene/scene_data.h"

#include <unordered_set>

#include "base/path_utils.h"
#include "scene/scene_parser_factory.h"
#include "text/shown_text.h"

namespace ZarnPipe {

namespace {

// The parser names files in its own normal form (backslashes, made
// absolute): the user is shown them as this system writes paths, and the
// scene itself by the name it was given.
std::string shownFile(const char* parserPath, const ZUtils::CharString& scene) {
  const std::string normal = ZUtils::normalizePath(parserPath).text();
  if (!normal.empty() && !scene.empty() &&
      (normal == ZUtils::normalizePath(scene.ptr()).text() ||
       normal == ZUtils::joinPath(ZUtils::getCurrentDir().ptr(), scene.ptr()).text()))
    return scene.ptr();
  return ZUtils::systemPath(parserPath).text();
}

}  // namespace

ZarnSceneData::ZarnSceneData(const ZUtils::CharString& fileName)
    : parser_(nullptr), fileName_(fileName), parseFailed_(false) {}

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
  const std::string scene = fileName_.text();
  // Errors inside an included file name that file; others may name none.
  const std::string where = parseError_.file.empty() ? scene : shownFile(parseError_.file.ptr(), fileName_);
  std::string text = "ZarnScene: error in \"" + where + "\"";
  if (parseError_.line > 0) text += " at line " + std::to_string(parseError_.line);
  if (!parseError_.message.empty()) text += ": " + ZUtils::shownMessage(parseError_.message, parseError_.quotedPath);
  if (where != scene) text += " (loading \"" + scene + "\")";
  // Paths and the parser's words carry the scene's bytes.
  return ztext::shownText(text);
}

std::string ZarnSceneData::skippedIncludeText() const {
  if (skippedIncludes_ == 0) return std::string();
  std::string text = "ZarnScene: skipped the #include";
  if (firstSkipped_.line > 0) text += " at line " + std::to_string(firstSkipped_.line);
  text += " of \"" + shownFile(firstSkipped_.file.ptr(), fileName_) +
          "\": " + ZUtils::shownMessage(firstSkipped_.message, firstSkipped_.quotedPath);
  if (skippedIncludes_ > 1)
    text += " (and " + std::to_string(skippedIncludes_ - 1) + " more #include" + (skippedIncludes_ > 2 ? "s" : "") +
            " whose file was not found)";
  return ztext::shownText(text);
}

void ZarnSceneData::closeParser() {
  destroySceneParserObject(parser_);
  parser_ = nullptr;
}

}  // namespace ZarnPipe
