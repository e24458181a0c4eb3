#pragma once
// Where the scene cache gets its parsers: the parser library's factory. The
// tests link their own factory in place of this one
// (scene/testing/scene_parser_factory.h).

namespace ZUtils {
class Parser;
}

namespace ZarnPipe {

// A new parser, or null when none could be made.
ZUtils::Parser* makeSceneParser();
// Destroys a parser made by makeSceneParser; null does nothing.
void destroySceneParserObject(ZUtils::Parser* parser);

}  // namespace ZarnPipe
