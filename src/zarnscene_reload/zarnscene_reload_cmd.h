#pragma once
// "ksq_zarnscene_reload": reloads a scene file into the scene cache for a
// range of frames.
#include <maya/MArgList.h>
#include <maya/MPxCommand.h>
#include <maya/MSyntax.h>

namespace ZarnPipe {

class ZarnSceneCmdReload : public MPxCommand {
 public:
  static constexpr const char* kCommandName = "ksq_zarnscene_reload";

  ZarnSceneCmdReload() = default;
  ~ZarnSceneCmdReload() override;
  MStatus doIt(const MArgList& args) override;
  bool hasSyntax() const override { return true; }

  static void* creator();
  // Flags: -p/-path <string>, -sf/-startFrame <int>, -fc/-frameCount <int>.
  static MSyntax newSyntax();
};

}  // namespace ZarnPipe
