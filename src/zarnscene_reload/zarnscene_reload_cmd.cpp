#include "src/zarnscene_reload/zarnscene_reload_cmd.h"

#include "src/module/api_check.h"

namespace ZarnPipe {

ZarnSceneCmdReload::~ZarnSceneCmdReload() = default;

void* ZarnSceneCmdReload::creator() {
  try {
    return new ZarnSceneCmdReload;
  } catch (...) {
    reportCaughtException("ksq_zarnscene_reload creator");
    return nullptr;
  }
}

MSyntax ZarnSceneCmdReload::newSyntax() {
  MSyntax syntax;
  try {
    ZARN_CHECK_MSTATUS(syntax.addFlag("-p", "-path", MSyntax::kString));
    ZARN_CHECK_MSTATUS(syntax.addFlag("-sf", "-startFrame", MSyntax::kLong));
    ZARN_CHECK_MSTATUS(syntax.addFlag("-fc", "-frameCount", MSyntax::kLong));
  } catch (...) {
    reportCaughtException("ksq_zarnscene_reload syntax");
  }
  return syntax;
}

MStatus ZarnSceneCmdReload::doIt(const MArgList&) {
  try {
    // The reload itself arrives with the scene cache.
    return MStatus::kSuccess;
  } catch (...) {
    reportCaughtException("ksq_zarnscene_reload");
    return MStatus::kFailure;
  }
}

}  // namespace ZarnPipe
