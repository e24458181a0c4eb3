// Alone in its file, so that the tests' factory
// (scene/testing/scene_parser_factory.cpp) takes its place at link time.
#include "scene/scene_parser_factory.h"

#include "parser/parser_impl.h"
#include "parser/parser_interfaces.h"

namespace ZarnPipe {

ZUtils::Parser* makeSceneParser() {
  try {
    return createSceneParser();
  } catch (...) {
    return nullptr;
  }
}

void destroySceneParserObject(ZUtils::Parser* parser) {
  if (parser) destroySceneParser(parser);
}

}  // namespace ZarnPipe
