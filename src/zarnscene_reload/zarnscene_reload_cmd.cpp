/*
 * Implements the ksq_zarnscene_reload command. newSyntax declares the three flags, and doIt reads
 * them into a path, a start frame and a frame count, then passes these to reloadScene with
 * previewFaceBudget(). Each entry point catches every exception and reports it through
 * reportCaughtException rather than letting it leave the command.
 */
#include "src/zarnscene_reload/zarnscene_reload_cmd.h"

#include <maya/MArgDatabase.h>
#include <maya/MGlobal.h>

#include "src/module/api_check.h"
#include "src/scene_loading/scene_loading.h"
#include "src/zarnscene_node/node_state.h"

namespace ZarnPipe {

ZarnSceneCmdReload::~ZarnSceneCmdReload() = default;

void* ZarnSceneCmdReload::creator() {
  try {
    return new ZarnSceneCmdReload;
  } catch (...) {
    // Returning nullptr here stands in for throwing out of the creator.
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
    // A flag that could not be added leaves the syntax built so far, which is still returned.
    reportCaughtException("ksq_zarnscene_reload syntax");
  }
  return syntax;
}

MStatus ZarnSceneCmdReload::doIt(const MArgList& args) {
  try {
    MStatus st;
    MArgDatabase db(syntax(), args, &st);
    // Unknown flags or wrongly typed arguments fail here, before any flag is read.
    if (st != MStatus::kSuccess) {
      MGlobal::displayError("ksq_zarnscene_reload: invalid arguments");
      return MStatus::kInvalidParameter;
    }
    // Defaults for absent flags: an empty path, start frame 0 and one frame.
    MString path("");
    int start = 0;
    int count = 1;
    // A flag whose argument cannot be read must not reload with a default.
    if (db.isFlagSet("-p") && db.getFlagArgument("-p", 0, path) != MStatus::kSuccess) {
      MGlobal::displayError("ksq_zarnscene_reload: -path needs a string");
      return MStatus::kInvalidParameter;
    }
    if (db.isFlagSet("-sf") && db.getFlagArgument("-sf", 0, start) != MStatus::kSuccess) {
      MGlobal::displayError("ksq_zarnscene_reload: -startFrame needs an integer");
      return MStatus::kInvalidParameter;
    }
    // For example, -sf 10 -fc 5 falls back to a count of 1, while -sf 2 -fc 5 keeps 5.
    if (db.isFlagSet("-fc")) {
      if (db.getFlagArgument("-fc", 0, count) != MStatus::kSuccess) {
        MGlobal::displayError("ksq_zarnscene_reload: -frameCount needs an integer");
        return MStatus::kInvalidParameter;
      }
      // A count survives only when it is above both 0 and the start frame.
      if (!(count > 0 && count > start)) count = 1;
    }
    return reloadScene(path, &start, count, previewFaceBudget());
  } catch (...) {
    reportCaughtException("ksq_zarnscene_reload");
    return MStatus::kFailure;
  }
}

}  // namespace ZarnPipe
