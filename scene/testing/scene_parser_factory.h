#pragma once
// The tests' factory of the scene cache's parsers: a program that links this
// library (zscene_testing, tests only) makes and destroys the scenes' parsers
// here, in place of scene/scene_parser_factory.cpp, through the factory last
// installed (the parser library's until another is).

#include "scene/scene_parser_factory.h"

namespace ZarnPipe {

typedef ZUtils::Parser* (*SceneParserCreate)();
typedef void (*SceneParserDestroy)(ZUtils::Parser* parser);

// Replaces the factory (null create: no parser can be made; null destroy:
// parsers are deleted).
void setSceneParserFactory(SceneParserCreate create, SceneParserDestroy destroy);
// Installs the parser library's factory again. Returns 1.
int installDefaultSceneParserFactory();

}  // namespace ZarnPipe
