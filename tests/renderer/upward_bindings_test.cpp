// The renderer core stand-in is a lower floor than the plug-in library: the
// only symbols it leaves for a higher floor to define are the members of the
// plug-in library that the virtual tables it emits name (BSDFSampler and
// LightSampler, whose key functions are the core's). Everything else it
// needs comes from the system libraries it was linked against. And it shows
// nothing but its own classes: no other module binds to a standard-library
// instantiation or a base-library function in it. Read from the built
// library's dynamic symbol tables with ldd and nm.
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/run_program.h"

namespace {

// What a tool printed on its standard output; false when it could not run
// or failed.
bool run(const std::string& tool, const std::vector<std::string>& args, std::string& out) {
  const ztest::ProgramRun r = ztest::runProgram(tool, args);
  out = r.out;
  return r.started && r.exitCode == 0;
}

// A dynamic symbol's name without its version ("memmove@GLIBC_2.2.5").
std::string unversioned(const std::string& name) { return name.substr(0, name.find('@')); }

// The libraries the dynamic loader finds for the library's NEEDED entries.
bool dependencies(const std::string& lib, std::vector<std::string>& paths) {
  std::string out;
  if (!run("ldd", {lib}, out)) return false;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string word;
    std::vector<std::string> w;
    while (words >> word) w.push_back(word);
    if (w.size() >= 3 && w[1] == "=>" && w[2][0] == '/')
      paths.push_back(w[2]);
    else if (!w.empty() && w[0][0] == '/')
      paths.push_back(w[0]);  // the loader itself
  }
  return !paths.empty();
}

// The names of the library's dynamic symbols, defined or (strongly) undefined.
bool symbols(const std::string& lib, bool defined, std::set<std::string>& names) {
  std::string out;
  const char* which = defined ? "--defined-only" : "--undefined-only";
  if (!run("nm", {"-D", which, "--format=posix", lib}, out)) return false;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string name, type;
    if (!(words >> name >> type)) continue;
    if (!defined && type != "U") continue;  // weak references need no definition
    names.insert(unversioned(name));
  }
  return true;
}

std::string demangled(const std::string& name) {
  int status = 0;
  char* d = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (status != 0 || !d) return name;
  std::string out(d);
  std::free(d);
  return out;
}

}  // namespace

#ifdef ZARN_RENDERER_LIBRARY

TEST(RendererUpwardBindings, OnlyThePluginMembersItsVirtualTablesName) {
  const std::string lib = ZARN_RENDERER_LIBRARY;
  std::vector<std::string> deps;
  std::set<std::string> undefined;
  if (!dependencies(lib, deps) || !symbols(lib, false, undefined))
    GTEST_SKIP() << "ldd or nm (binutils) could not read " << lib;
  std::set<std::string> system;
  for (const std::string& d : deps) ASSERT_TRUE(symbols(d, true, system)) << "nm could not read " << d;

  std::set<std::string> upward;
  for (const std::string& name : undefined)
    if (!system.count(name)) upward.insert(demangled(name));

  const std::set<std::string> expected = {
      "ZUtils::BSDFSampler::getVolume(ZUtils::ZarnContext const&)",
      "ZUtils::LightSampler::getNumSamples(ZUtils::ZarnContext const&, int)",
      "ZUtils::LightSampler::getNewContext(ZUtils::ZarnContext const&, int&)",
      "ZUtils::LightSampler::setupContext(ZUtils::ZarnContext const&, ZUtils::ZarnContext&, float, int)",
      "ZUtils::LightSampler::getLightInfo(ZUtils::ZarnContext const&, ZUtils::ZarnLightInfo&)",
      "ZUtils::LightSampler::getShadowProbability(ZUtils::ZarnContext const&)",
      "ZUtils::LightSampler::getPhotonProbability(ZUtils::ZarnContext const&, float&)",
  };
  for (const std::string& name : upward) EXPECT_TRUE(expected.count(name)) << "binds upward: " << name;
  for (const std::string& name : expected) EXPECT_TRUE(upward.count(name)) << "no longer undefined: " << name;
}

TEST(RendererUpwardBindings, ExportsOnlyTheCoresOwnNames) {
  const std::string lib = ZARN_RENDERER_LIBRARY;
  std::set<std::string> exported;
  if (!symbols(lib, true, exported) || exported.empty()) GTEST_SKIP() << "nm (binutils) could not read " << lib;
  const char* const owners[] = {"ZUtils::", "PluginManager::", "zrender::"};
  const char* const prefixes[] = {"", "vtable for ", "typeinfo for ", "typeinfo name for "};
  int sdkMembers = 0;
  for (const std::string& mangled : exported) {
    const std::string name = demangled(mangled);
    bool own = false;
    for (const char* prefix : prefixes)
      for (const char* owner : owners) own = own || name.rfind(std::string(prefix) + owner, 0) == 0;
    EXPECT_TRUE(own) << "exported: " << name << " (" << mangled << ")";
    if (name.rfind("ZUtils::ZarnContext::", 0) == 0) ++sdkMembers;
  }
  EXPECT_EQ(sdkMembers, 17) << "the context's virtual operations are the core's";
}

#endif
