// The order of the SDK classes' virtual operations, shared with the renderer
// core: the slot each operation takes in its class's virtual table. Slots
// count from 0; in classes with a virtual destructor it takes slots 0 and 1.
#include <gtest/gtest.h>

#include <vector>

#include "renderer/camera.h"
#include "renderer/core_services.h"
#include "renderer/plugin_interface.h"
#include "renderer/renderer_ext.h"
#include "renderer/shading_context.h"
#include "renderer/shading_samplers.h"
#include "tests/renderer/vtable_slot.h"

namespace {

using namespace ZUtils;

// ZarnContext has no virtual destructor (NoDestructorSlots checks this), so its first operation,
// init, takes slot 0 and the seventeen operations listed fill slots 0 to 16 with no gap.
TEST(VirtualOrder, ZarnContext) {
  using C = ZarnContext;
  // expectSlots gets one SLOT per operation, pairing a member pointer with the slot number the
  // renderer core expects for it.
  expectSlots({SLOT(&C::init, 0), SLOT(&C::setRayResult, 1), SLOT(&C::releaseContext, 2), SLOT(&C::clear, 3),
               SLOT(&C::setRay, 4), SLOT(&C::newSameContext, 5), SLOT(&C::newSpawnContext, 6), SLOT(&C::evalLight, 7),
               SLOT(&C::getGBufferFragment, 8), SLOT(&C::openVolume, 9), SLOT(&C::currentVolume, 10),
               SLOT(&C::getRelativeIOR, 11), SLOT(&C::isFilteringRequired, 12), SLOT(&C::flipNormal, 13),
               SLOT(&C::initSpawnContext, 14), SLOT(&C::setEnvironmentOverride, 15), SLOT(&C::evalBSDF, 16)});
}

// The renderer objects a context reaches: the operations the SDK calls.
TEST(VirtualOrder, RendererObjectsTheContextCalls) {
  // Each of these renderer classes is pinned by the one operation the SDK calls on it, so the slot
  // numbers belong to four different tables and do not run on from each other.
  expectSlots({SLOT(&ZarnRayServer::traceContext, 13), SLOT(&ZarnDiffuseEvaluator::evalDiffuse, 14),
               SLOT(&ZarnDMCSampler::getDMCValue, 10), SLOT(&ZarnRenderMask::isActive, 0)});
}

// BRDFSampler has no virtual destructor, so its twenty operations take slots 0 to 19 and none is
// skipped.
TEST(VirtualOrder, BRDFSampler) {
  using B = BRDFSampler;
  expectSlots({SLOT(&B::getDiffuseColor, 0),     SLOT(&B::getDiffuseNormal, 1),
               SLOT(&B::getLightMult, 2),        SLOT(&B::eval, 3),
               SLOT(&B::multiplyLight, 4),       SLOT(&B::lightFinished, 5),
               SLOT(&B::getUseIrradianceMap, 6), SLOT(&B::traceForward, 7),
               SLOT(&B::getNumSamples, 8),       SLOT(&B::getTransparency, 9),
               SLOT(&B::getColor, 10),           SLOT(&B::getAlpha, 11),
               SLOT(&B::getNewContext, 12),      SLOT(&B::setupContext, 13),
               SLOT(&B::getNumSubBRDFs, 14),     SLOT(&B::getRenderChannels, 15),
               SLOT(&B::getSubBRDF, 16),         SLOT(&B::getSelfIllumination, 17),
               SLOT(&B::evalPdfs, 18),           SLOT(&B::chooseRandomSubBRDF, 19)});
}

TEST(VirtualOrder, BSDFAndLightSamplers) {
  // BSDFSampler's four operations take slots 0 to 3, and LightSampler2's eight take slots 0 to 7.
  expectSlots({SLOT(&BSDFSampler::eval, 0), SLOT(&BSDFSampler::traceBSDFForward, 1),
               SLOT(&BSDFSampler::getBSDFTransparency, 2), SLOT(&BSDFSampler::getVolume, 3)});
  using L = LightSampler2;
  expectSlots({SLOT(&L::eval, 0), SLOT(&L::getNumSamples, 1), SLOT(&L::getNewContext, 2), SLOT(&L::setupContext, 3),
               SLOT(&L::getLightInfo, 4), SLOT(&L::getShadowProbability, 5), SLOT(&L::getPhotonProbability, 6),
               SLOT(&L::getLightContribution, 7)});
}

TEST(VirtualOrder, ShadeablesAndIntersectionShader) {
  // Shadeable's listed operations start at 2 and skip 3 and 4, and BSDFShadeable repeats
  // newInterface at 2 and shade at 6, the same slots as in Shadeable. ZarnIntersectionShader keeps
  // a virtual destructor, which is why its shade comes at slot 2.
  expectSlots({SLOT(&Shadeable::newInterface, 2), SLOT(&Shadeable::removeInterface, 5), SLOT(&Shadeable::shade, 6),
               SLOT(&Shadeable::getShadeData, 7), SLOT(&BSDFInterface::getInterfaceID, 2),
               SLOT(&BSDFInterface::getPlugin, 3), SLOT(&BSDFInterface::release, 5), SLOT(&BSDFInterface::newBSDF, 6),
               SLOT(&BSDFInterface::deleteBSDF, 7), SLOT(&BSDFShadeable::newInterface, 2),
               SLOT(&BSDFShadeable::shade, 6), SLOT(&ZarnIntersectionShader::shade, 2)});
}

TEST(VirtualOrder, Cameras) {
  using C = ZarnCamera;
  // mapToScreen has two overloads, so each one is named through a static_cast to its exact
  // member-function type, because a bare &C::mapToScreen would be ambiguous. The two overloads
  // take slots 3 and 4.
  expectSlots({SLOT(&C::getScreenRay, 0), SLOT(&C::getScreenRayDerivs, 1), SLOT(&C::canDoDOF, 2),
               SLOT(static_cast<int (C::*)(ZarnContext&, Vector2&, float&)>(&C::mapToScreen), 3),
               SLOT(static_cast<int (C::*)(const Vector&, Vector2&, double, float, float)>(&C::mapToScreen), 4),
               SLOT(&C::renderBegin, 5), SLOT(&C::renderEnd, 6), SLOT(&C::frameBegin, 7), SLOT(&C::frameEnd, 8),
               SLOT(&C::getExposure, 9)});
  using S = ZarnCameraSampler;
  // Each class has its own table, so ZarnCameraSampler's renderBegin to frameEnd sit at 12 to 15,
  // not at ZarnCamera's 5 to 8. Its first four operations start at slot 2.
  expectSlots({SLOT(&S::getInterfaceID, 2), SLOT(&S::getPlugin, 3), SLOT(&S::getInterfaceName, 4), SLOT(&S::release, 5),
               SLOT(&S::traceCamera, 6), SLOT(&S::traceCameraRays, 7), SLOT(&S::interpolateTimePoint, 8),
               SLOT(&S::interpolateTimeDir, 9), SLOT(&S::interpolateTimeRay, 10), SLOT(&S::initRayContext, 11),
               SLOT(&S::renderBegin, 12), SLOT(&S::renderEnd, 13), SLOT(&S::frameBegin, 14), SLOT(&S::frameEnd, 15),
               SLOT(&S::interpolateTimePointInverse, 16), SLOT(&S::interpolateTimeDirInverse, 17),
               SLOT(&S::interpolateTimeRayInverse, 18)});
}

TEST(VirtualOrder, PluginInterfaceAndRendererExtension) {
  using I = ZarnPluginInterface;
  // getInterfaceID, getPlugin, getInterfaceName and release take slots 2 to 5 here, as they do in
  // ZarnCameraSampler. This class's own operations follow at slots 6 to 11.
  expectSlots({SLOT(&I::getInterfaceID, 2), SLOT(&I::getPlugin, 3), SLOT(&I::getInterfaceName, 4), SLOT(&I::release, 5),
               SLOT(&I::renderBegin, 6), SLOT(&I::renderEnd, 7), SLOT(&I::frameBegin, 8), SLOT(&I::frameEnd, 9),
               SLOT(&I::setParameter, 10), SLOT(&I::getParameter, 11)});
  using E = ZarnPluginRenderer2Ext;
  // ZarnPluginRenderer2Ext has no virtual destructor, so its four operations fill slots 0 to 3.
  expectSlots({SLOT(&E::compileGeometryEx, 0), SLOT(&E::clearGeometryEx, 1), SLOT(&E::clearProcessedPlgList, 2),
               SLOT(&E::isPluginProcessed, 3)});
}

// The classes that have no virtual destructor must not get one: it would move
// every operation after it.
TEST(VirtualOrder, NoDestructorSlots) {
  // std::has_virtual_destructor is also true when the destructor is virtual through a base, so
  // these checks catch a virtual destructor inherited from a base as well as a declared one.
  EXPECT_FALSE(std::has_virtual_destructor<ZarnContext>::value);
  EXPECT_FALSE(std::has_virtual_destructor<BRDFSampler>::value);
  EXPECT_FALSE(std::has_virtual_destructor<BSDFSampler>::value);
  EXPECT_FALSE(std::has_virtual_destructor<LightSampler>::value);
  EXPECT_FALSE(std::has_virtual_destructor<ZarnCamera>::value);
  EXPECT_FALSE(std::has_virtual_destructor<ZarnPluginRenderer2Ext>::value);
  // This is the one class here expected to have a virtual destructor.
  EXPECT_TRUE(std::has_virtual_destructor<ZarnIntersectionShader>::value);
}

}  // namespace
