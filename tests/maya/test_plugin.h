/*
 * Declares a node that adds two doubles into sum and copies inTime to outTime, a command that
 * records its -path and -count arguments, and entry points that register both as "adder" and
 * "countIt" and remove them again. initialize creates and adds the static attribute handles that
 * every Adder instance shares; creator makes instances and compute fills output plugs. Static
 * counters let tests count destructions, compute calls and doIt calls.
 */
#pragma once
// A small plug-in linked into the test process, to drive the stand-in
// through the same paths a real plug-in takes.
#include <maya/MArgDatabase.h>
#include <maya/MFnEnumAttribute.h>
#include <maya/MFnNumericAttribute.h>
#include <maya/MFnPlugin.h>
#include <maya/MFnTypedAttribute.h>
#include <maya/MFnUnitAttribute.h>
#include <maya/MPxCommand.h>
#include <maya/MPxNode.h>

#include <string>

#include "maya/host/host.h"

namespace testplugin {

// sum = a + b; inTime passes through to outTime; plus attributes to test the setters.
class Adder : public MPxNode {
 public:
  static MObject a, b, sum, limited, flag, choice, text, locked, address, inTime, outTime, sealed;
  static int destroyed;
  static int computeCalls;
  ~Adder() override { ++destroyed; }
  // Only sum and outTime are produced; any other plug gets kUnknownParameter. setClean marks each
  // written output as up to date.
  MStatus compute(const MPlug& plug, MDataBlock& block) override {
    ++computeCalls;
    if (plug == sum) {
      double v = block.inputValue(a).asDouble() + block.inputValue(b).asDouble();
      MDataHandle out = block.outputValue(sum);
      out.setDouble(v);
      out.setClean();
      return MStatus::kSuccess;
    }
    if (plug == outTime) {
      MDataHandle out = block.outputValue(outTime);
      out.setMTime(block.inputValue(inTime).asTime());
      out.setClean();
      return MStatus::kSuccess;
    }
    return MStatus::kUnknownParameter;
  }
  static void* creator() { return new Adder; }
  static MStatus initialize() {
    MFnNumericAttribute n;
    a = n.create("a", "a", MFnNumericData::kDouble, 0.0);
    b = n.create("b", "b", MFnNumericData::kDouble, 0.0);
    sum = n.create("sum", "s", MFnNumericData::kDouble, 0.0);
    // Setters act on the attribute most recently created, so this makes sum read-only. The later
    // setters likewise apply to limited, locked, address and sealed.
    n.setWritable(false);
    limited = n.create("limited", "lim", MFnNumericData::kInt, 5);
    n.setMin(0);
    n.setMax(10);
    n.setSoftMax(100);
    flag = n.create("flag", "fl", MFnNumericData::kBoolean, 0);
    locked = n.create("locked", "lk", MFnNumericData::kInt, 0);
    n.setConnectable(false);
    address = n.createAddr("address", "adr");
    n.setConnectable(false);
    sealed = n.create("sealed", "sl", MFnNumericData::kInt, 0);
    n.setWritable(false);
    MFnEnumAttribute e;
    choice = e.create("choice", "ch", 0);
    e.addField("Zero", 0);
    e.addField("Two", 2);
    MFnTypedAttribute t;
    text = t.create("text", "tx", MFnData::kString);
    MFnUnitAttribute u;
    inTime = u.create("inTime", "it", MFnUnitAttribute::kTime, 0.0);
    outTime = u.create("outTime", "ot", MFnUnitAttribute::kTime, 0.0);
    // Attributes are added in this order. On the first failure its status is returned, and no
    // later attribute or affects relation is added.
    for (MObject* at : {&a, &b, &sum, &limited, &flag, &locked, &address, &sealed, &choice, &text, &inTime, &outTime}) {
      MStatus st = addAttribute(*at);
      if (!st) return st;
    }
    attributeAffects(a, sum);
    attributeAffects(b, sum);
    attributeAffects(inTime, outTime);
    return MStatus::kSuccess;
  }
};

class CountingCommand : public MPxCommand {
 public:
  static int doItCalls;
  static std::string lastPath;
  static int lastCount;
  // Both records are reset first, so a call without -p leaves lastPath empty, and one without
  // -count leaves lastCount, and so the command result, at -1.
  MStatus doIt(const MArgList& args) override {
    ++doItCalls;
    MArgDatabase db(syntax(), args);
    lastPath.clear();
    lastCount = -1;
    MString path;
    if (db.isFlagSet("-p") && db.getFlagArgument("-p", 0, path)) lastPath = path.asChar();
    // The flag is tested by its long name and read by its short name; newSyntax declares both for
    // the same flag.
    if (db.isFlagSet("-count")) db.getFlagArgument("-c", 0, lastCount);
    setResult(lastCount);
    return MStatus::kSuccess;
  }
  static void* creator() { return new CountingCommand; }
  static MSyntax newSyntax() {
    MSyntax s;
    s.addFlag("-p", "-path", MSyntax::kString);
    s.addFlag("-c", "-count", MSyntax::kLong);
    s.addFlag("-v", "-verbose");
    return s;
  }
};

const unsigned kAdderId = 0x7f001;

inline MStatus initializePlugin(MObject obj) {
  MFnPlugin p(obj, "tests", "1.0");
  MStatus st = p.registerNode("adder", MTypeId(kAdderId), Adder::creator, Adder::initialize);
  if (!st) return st;
  return p.registerCommand("countIt", CountingCommand::creator, CountingCommand::newSyntax);
}

inline MStatus uninitializePlugin(MObject obj) {
  MFnPlugin p(obj);
  MStatus st = p.deregisterNode(MTypeId(kAdderId));
  MStatus st2 = p.deregisterCommand("countIt");
  // Both deregistrations always run. The node's failure status wins; otherwise the command's
  // status is returned.
  return st ? st2 : st;
}

}  // namespace testplugin
