#pragma once
// The current time of a renderer shading context, for parameters evaluated
// as textures.
namespace ZUtils {
class ZarnContext;
}

namespace ZarnPipe {

// The time of the frame record of the context's ray server; 0 when the
// context has no ray server or the server no frame record.
double shadingContextTime(const ZUtils::ZarnContext& context);

}  // namespace ZarnPipe
