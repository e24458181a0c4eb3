#pragma once
// Where the scene cache gets its parsers: the parser library's factory
// unless another is installed (tests install their own).

namespace ZUtils {
class Parser;
}

namespace ZarnPipe {

typedef ZUtils::Parser* (*SceneParserCreate)();
typedef void (*SceneParserDestroy)(ZUtils::Parser* parser);

// Replaces the factory (null create: no parser can be made).
void setSceneParserFactory(SceneParserCreate create, SceneParserDestroy destroy);
// Installs the parser library's factory again. Returns 1 when a factory is
// installed afterwards.
int installDefaultSceneParserFactory();
// True when a factory is installed.
bool sceneParserAvailable();

// A new parser, or null when there is no factory or it made none.
ZUtils::Parser* makeSceneParser();
// Destroys a parser made by makeSceneParser; null does nothing.
void destroySceneParserObject(ZUtils::Parser* parser);

}  // namespace ZarnPipe
