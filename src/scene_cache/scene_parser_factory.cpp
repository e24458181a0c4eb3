/*
 * Keeps one process-wide pair of parser create and destroy functions. Parsers are made through
 * create, with exceptions turned into nullptr, and freed through destroy when one is set, or with
 * delete otherwise.
 */
#include "src/scene_cache/scene_parser_factory.h"

#include "parser/parser_interfaces.h"

namespace ZarnPipe {

namespace {

SceneParserCreate g_create = nullptr;
SceneParserDestroy g_destroy = nullptr;

}  // namespace

void setSceneParserFactory(SceneParserCreate create, SceneParserDestroy destroy) {
  g_create = create;
  g_destroy = destroy;
}

// Answers 1 only when a factory was set before.
int installDefaultSceneParserFactory() {
  // The parser library does not provide its factory yet.
  return g_create ? 1 : 0;
}

bool sceneParserAvailable() { return g_create != nullptr; }

ZUtils::Parser* makeSceneParser() {
  if (!g_create) return nullptr;
  try {
    return g_create();
  } catch (...) {
    return nullptr;
  }
}

void destroySceneParserObject(ZUtils::Parser* parser) {
  if (!parser) return;
  if (g_destroy)
    g_destroy(parser);
  else
    delete parser;
}

}  // namespace ZarnPipe
