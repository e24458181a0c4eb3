/*
 * Holds the create and destroy hooks that makeSceneParser and destroySceneParserObject call. They
 * start as the parser library's createSceneParser and destroySceneParser, and
 * setSceneParserFactory always replaces both together.
 */
#include "scene/testing/scene_parser_factory.h"

#include "parser/parser_impl.h"
#include "parser/parser_interfaces.h"

namespace ZarnPipe {

namespace {

SceneParserCreate g_create = createSceneParser;
SceneParserDestroy g_destroy = destroySceneParser;

}  // namespace

void setSceneParserFactory(SceneParserCreate create, SceneParserDestroy destroy) {
  g_create = create;
  g_destroy = destroy;
}

int installDefaultSceneParserFactory() {
  setSceneParserFactory(createSceneParser, destroySceneParser);
  return 1;
}

// In place of scene/scene_parser_factory.cpp's.

ZUtils::Parser* makeSceneParser() {
  if (!g_create) return nullptr;
  try {
    // An exception from the create hook becomes a null parser, which openParser then takes as no
    // parser.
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
