// What the plug-in module exports: the entry points, the API version and the
// members of the renderer-SDK classes that the library defines, nothing else.
// Read from the module's dynamic symbol table with nm.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <sstream>
#include <string>

#include "tests/common/run_program.h"

namespace {

#ifdef ZARN_PLUGIN_MODULE

// The check accepts only lowercase hex digits and rejects the empty string.
bool isHex(const std::string& t) { return !t.empty() && t.find_first_not_of("0123456789abcdef") == std::string::npos; }

// A line of nm's posix format: NAME TYPE VALUE [SIZE], where the demangled
// name may hold spaces; the name, or "" when the line is not one.
std::string nameOfRow(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  // The row is read from its right end, since a demangled name can contain spaces. The optional
  // size and the value are hex tokens, and each is removed; a one-letter type ends the walk and
  // returns everything before it. For example, "foo(int) T 00000000000012a0 0000000000000010"
  // gives "foo(int)", and "bar T 00000000000012a0" gives "bar".
  for (int hexFields = 0; hexFields < 3; ++hexFields) {
    const size_t space = s.rfind(' ');
    // A row with no space left cannot hold a name together with its fields.
    if (space == std::string::npos) return "";
    const std::string last = s.substr(space + 1);
    // The type letter is checked before the hex test, and only after at least one hex token has
    // been removed. So the last token of a row is never taken as the type.
    if (hexFields >= 1 && last.size() == 1 && std::isalpha(static_cast<unsigned char>(last[0])))
      return s.substr(0, space);
    // A token that is neither a type letter nor hex shows the line is not a symbol row.
    if (!isHex(last)) return "";
    s.erase(space);
  }
  // Three hex tokens with no type letter before them do not make a symbol row.
  return "";
}

// The demangled names of the defined dynamic symbols; false when nm cannot run.
bool exportedNames(std::set<std::string>& names) {
  // The flags ask for the dynamic symbols (-D), demangled (-C), defined ones only, in the POSIX
  // layout that nameOfRow reads.
  const ztest::ProgramRun nm =
      ztest::runProgram("nm", {"-D", "-C", "--defined-only", "--format=posix", ZARN_PLUGIN_MODULE});
  // If nm cannot be started or fails, the caller skips the test instead of failing it.
  if (!nm.started || nm.exitCode != 0) return false;
  std::istringstream lines(nm.out);
  for (std::string line; std::getline(lines, line);) {
    const std::string name = nameOfRow(line);
    if (!name.empty()) names.insert(name);
  }
  // An empty symbol list is also treated as unreadable. This keeps a module that nm could not read
  // from being reported as exporting nothing.
  return !names.empty();
}

// Each entry must match nm -C's spelling exactly, for example "char const*" and "unsigned long". A
// member that gains or loses an export needs a matching change to this list.
const char* const kExpected[] = {
    "initializePlugin",
    "uninitializePlugin",
    "MApiVersion",
    // ZarnContext (its virtual table is the renderer core's)
    "ZUtils::ZarnContext::ZarnContext()",
    "ZUtils::ZarnContext::ZarnContext(ZUtils::ZarnContext const&)",
    "ZUtils::ZarnContext::operator=(ZUtils::ZarnContext const&)",
    "ZUtils::ZarnContext::setTracedRay(ZUtils::TraceRay const&, double, double, int, void*)",
    "ZUtils::ZarnContext::setTracedDir(ZUtils::Vector const&, double, double, int)",
    "ZUtils::ZarnContext::traceRay(ZUtils::TraceRay const&, double, double, void*)",
    "ZUtils::ZarnContext::traceUnitRay(ZUtils::TraceRay const&, double, double, void*)",
    "ZUtils::ZarnContext::traceDir(ZUtils::Vector const&, double, double)",
    "ZUtils::ZarnContext::traceUnitDir(ZUtils::Vector const&, double, double)",
    "ZUtils::ZarnContext::traceCurrentRay()",
    "ZUtils::ZarnContext::traceRay(ZUtils::TraceRay const&, ZUtils::Color const&, int, double, double)",
    "ZUtils::ZarnContext::traceDir(ZUtils::Vector const&, ZUtils::Color const&, int, double, double)",
    "ZUtils::ZarnContext::evalDiffuse()",
    "ZUtils::ZarnContext::getDMCValue()",
    "ZUtils::ZarnContext2::getExRayFlag(int) const",
    "ZUtils::ZarnContext2::setExRayFlag(int, int)",
    // BRDFSampler
    "ZUtils::BRDFSampler::BRDFSampler()",
    "ZUtils::BRDFSampler::BRDFSampler(ZUtils::BRDFSampler const&)",
    "ZUtils::BRDFSampler::operator=(ZUtils::BRDFSampler const&)",
    "ZUtils::BRDFSampler::getDiffuseNormal(ZUtils::ZarnContext const&)",
    "ZUtils::BRDFSampler::multiplyLight(float)",
    "ZUtils::BRDFSampler::lightFinished(int)",
    "ZUtils::BRDFSampler::getUseIrradianceMap()",
    "ZUtils::BRDFSampler::getNumSamples(ZUtils::ZarnContext const&, int)",
    "ZUtils::BRDFSampler::getTransparency(ZUtils::ZarnContext const&)",
    "ZUtils::BRDFSampler::getColor(ZUtils::ZarnContext const&, ZUtils::Color const&)",
    "ZUtils::BRDFSampler::getAlpha(ZUtils::ZarnContext const&, ZUtils::Color const&)",
    "ZUtils::BRDFSampler::getNewContext(ZUtils::ZarnContext const&, int&)",
    "ZUtils::BRDFSampler::setupContext(ZUtils::ZarnContext const&, ZUtils::ZarnContext&, float, int)",
    "ZUtils::BRDFSampler::getNumSubBRDFs()",
    "ZUtils::BRDFSampler::getRenderChannels()",
    "ZUtils::BRDFSampler::getSubBRDF(int)",
    "ZUtils::BRDFSampler::getSelfIllumination(ZUtils::ZarnContext const&)",
    "ZUtils::BRDFSampler::evalPdfs(ZUtils::Vector const&, float&, float&, int)",
    "ZUtils::BRDFSampler::chooseRandomSubBRDF(float)",
    "vtable for ZUtils::BRDFSampler",
    "typeinfo for ZUtils::BRDFSampler",
    "typeinfo name for ZUtils::BRDFSampler",
    // BSDFSampler (its virtual table is the core's)
    "ZUtils::BSDFSampler::BSDFSampler()",
    "ZUtils::BSDFSampler::BSDFSampler(ZUtils::BSDFSampler const&)",
    "ZUtils::BSDFSampler::operator=(ZUtils::BSDFSampler const&)",
    "ZUtils::BSDFSampler::getVolume(ZUtils::ZarnContext const&)",
    // LightSampler (its virtual table is the core's), LightSampler2
    "ZUtils::LightSampler::LightSampler()",
    "ZUtils::LightSampler::LightSampler(ZUtils::LightSampler const&)",
    "ZUtils::LightSampler::operator=(ZUtils::LightSampler const&)",
    "ZUtils::LightSampler::getNumSamples(ZUtils::ZarnContext const&, int)",
    "ZUtils::LightSampler::getNewContext(ZUtils::ZarnContext const&, int&)",
    "ZUtils::LightSampler::setupContext(ZUtils::ZarnContext const&, ZUtils::ZarnContext&, float, int)",
    "ZUtils::LightSampler::getLightInfo(ZUtils::ZarnContext const&, ZUtils::ZarnLightInfo&)",
    "ZUtils::LightSampler::getShadowProbability(ZUtils::ZarnContext const&)",
    "ZUtils::LightSampler::getPhotonProbability(ZUtils::ZarnContext const&, float&)",
    "ZUtils::LightSampler2::LightSampler2()",
    "ZUtils::LightSampler2::LightSampler2(ZUtils::LightSampler2 const&)",
    "ZUtils::LightSampler2::operator=(ZUtils::LightSampler2 const&)",
    "ZUtils::LightSampler2::getLightContribution(ZUtils::ZarnContext const&)",
    "vtable for ZUtils::LightSampler2",
    "typeinfo for ZUtils::LightSampler2",
    "typeinfo name for ZUtils::LightSampler2",
    // ZarnIntersectionShader (destructors and virtual table are the core's)
    "ZUtils::ZarnIntersectionShader::ZarnIntersectionShader()",
    "ZUtils::ZarnIntersectionShader::ZarnIntersectionShader(ZUtils::ZarnIntersectionShader const&)",
    "ZUtils::ZarnIntersectionShader::operator=(ZUtils::ZarnIntersectionShader const&)",
    // Shadeable, BSDFInterface, BSDFShadeable
    "ZUtils::Shadeable::Shadeable()",
    "ZUtils::Shadeable::getShadeData(ZUtils::ZarnContext const&)",
    "vtable for ZUtils::Shadeable",
    "typeinfo for ZUtils::Shadeable",
    "typeinfo name for ZUtils::Shadeable",
    "ZUtils::BSDFInterface::getInterfaceID()",
    "ZUtils::BSDFInterface::getInterfaceName()",
    "vtable for ZUtils::BSDFInterface",
    "typeinfo for ZUtils::BSDFInterface",
    "typeinfo name for ZUtils::BSDFInterface",
    "ZUtils::BSDFShadeable::BSDFShadeable()",
    "ZUtils::BSDFShadeable::BSDFShadeable(ZUtils::BSDFShadeable const&)",
    "ZUtils::BSDFShadeable::operator=(ZUtils::BSDFShadeable const&)",
    "ZUtils::BSDFShadeable::~BSDFShadeable()",
    "ZUtils::BSDFShadeable::newInterface(unsigned long)",
    "ZUtils::BSDFShadeable::getPlugin()",
    "non-virtual thunk to ZUtils::BSDFShadeable::getPlugin()",
    "non-virtual thunk to ZUtils::BSDFShadeable::~BSDFShadeable()",
    "vtable for ZUtils::BSDFShadeable",
    "typeinfo for ZUtils::BSDFShadeable",
    "typeinfo name for ZUtils::BSDFShadeable",
    "ZUtils::ImageSamplerParams::hasRenderMask() const",
    // ZarnCamera, ZarnCameraSampler
    "ZUtils::ZarnCamera::ZarnCamera()",
    "ZUtils::ZarnCamera::ZarnCamera(ZUtils::ZarnCamera const&)",
    "ZUtils::ZarnCamera::operator=(ZUtils::ZarnCamera const&)",
    "ZUtils::ZarnCamera::canDoDOF()",
    "ZUtils::ZarnCamera::mapToScreen(ZUtils::ZarnContext&, ZUtils::Vector2&, float&)",
    "ZUtils::ZarnCamera::mapToScreen(ZUtils::Vector const&, ZUtils::Vector2&, double, float, float)",
    "ZUtils::ZarnCamera::getExposure()",
    "vtable for ZUtils::ZarnCamera",
    "typeinfo for ZUtils::ZarnCamera",
    "typeinfo name for ZUtils::ZarnCamera",
    "ZUtils::ZarnCameraSampler::ZarnCameraSampler()",
    "ZUtils::ZarnCameraSampler::ZarnCameraSampler(ZUtils::ZarnCameraSampler const&)",
    "ZUtils::ZarnCameraSampler::operator=(ZUtils::ZarnCameraSampler const&)",
    "ZUtils::ZarnCameraSampler::~ZarnCameraSampler()",
    "ZUtils::ZarnCameraSampler::getInterfaceID()",
    "ZUtils::ZarnCameraSampler::getPlugin()",
    "ZUtils::ZarnCameraSampler::getInterfaceName()",
    "ZUtils::ZarnCameraSampler::interpolateTimePoint(ZUtils::TracePoint const&, double)",
    "ZUtils::ZarnCameraSampler::interpolateTimeDir(ZUtils::Vector const&, double)",
    "ZUtils::ZarnCameraSampler::interpolateTimeRay(ZUtils::TraceRay const&, double)",
    "ZUtils::ZarnCameraSampler::interpolateTimePointInverse(ZUtils::TracePoint const&, double)",
    "ZUtils::ZarnCameraSampler::interpolateTimeDirInverse(ZUtils::Vector const&, double)",
    "ZUtils::ZarnCameraSampler::interpolateTimeRayInverse(ZUtils::TraceRay const&, double)",
    "vtable for ZUtils::ZarnCameraSampler",
    "typeinfo for ZUtils::ZarnCameraSampler",
    "typeinfo name for ZUtils::ZarnCameraSampler",
    // ZarnPluginInterface (frameBegin is the core's)
    "ZUtils::ZarnPluginInterface::ZarnPluginInterface(ZUtils::ZarnPluginDesc*)",
    "ZUtils::ZarnPluginInterface::ZarnPluginInterface(ZUtils::ZarnPluginInterface const&)",
    "ZUtils::ZarnPluginInterface::operator=(ZUtils::ZarnPluginInterface const&)",
    "ZUtils::ZarnPluginInterface::~ZarnPluginInterface()",
    "ZUtils::ZarnPluginInterface::getInterfaceID()",
    "ZUtils::ZarnPluginInterface::getInterfaceName()",
    "ZUtils::ZarnPluginInterface::renderBegin(ZUtils::ZarnRenderer*)",
    "ZUtils::ZarnPluginInterface::renderEnd(ZUtils::ZarnRenderer*)",
    "ZUtils::ZarnPluginInterface::frameEnd(ZUtils::ZarnRenderer*)",
    "ZUtils::ZarnPluginInterface::setParameter(ZUtils::ZarnPluginParameter*)",
    "ZUtils::ZarnPluginInterface::getParameter(char const*)",
    "vtable for ZUtils::ZarnPluginInterface",
    "typeinfo for ZUtils::ZarnPluginInterface",
    "typeinfo name for ZUtils::ZarnPluginInterface",
    // ZarnPluginRenderer2Ext (its operations and virtual table are the core's)
    "ZUtils::ZarnPluginRenderer2Ext::ZarnPluginRenderer2Ext()",
    "ZUtils::ZarnPluginRenderer2Ext::~ZarnPluginRenderer2Ext()",
    ("ZUtils::SceneInfoWithPlugMan::SceneInfoWithPlugMan(PluginManager&, ZUtils::ZarnParams*, "
     "ZUtils::ZarnSettingsHolder*)"),
    "ZUtils::SceneInfoWithPlugMan::~SceneInfoWithPlugMan()",
    "ZUtils::BitmapManagerInterface::BitmapManagerInterface()",
};

// The test checks both directions: every expected name must be exported, and every exported name
// must be on the list. The list is turned into a set first, so duplicate entries count only once.
TEST(ModuleExports, ExactlyTheEntryPointsAndTheSdkMembers) {
  std::set<std::string> exported;
  // A missing nm skips the test instead of failing it.
  if (!exportedNames(exported)) GTEST_SKIP() << "nm (binutils) could not read " << ZARN_PLUGIN_MODULE;
  const std::set<std::string> expected(std::begin(kExpected), std::end(kExpected));
  for (const std::string& name : expected) EXPECT_EQ(exported.count(name), 1u) << "not exported: " << name;
  for (const std::string& name : exported) EXPECT_EQ(expected.count(name), 1u) << "exported beyond the list: " << name;
}

#else

// When the build has no plug-in module, the test keeps the same name and reports a skip.
TEST(ModuleExports, ExactlyTheEntryPointsAndTheSdkMembers) { GTEST_SKIP() << "this build has no plug-in module"; }

#endif

}  // namespace
