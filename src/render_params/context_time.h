#pragma once
// The current time of a renderer shading context, for parameters evaluated
// as textures.
namespace ZUtils {
class ZarnContext;
}

namespace ZarnPipe {

// The context's second pointer field is the renderer object that traces; that
// object's sixth pointer field (after its virtual table) is the frame record,
// whose third double is the current time.
double shadingContextTime(const ZUtils::ZarnContext& context);

}  // namespace ZarnPipe
