// zarnhost demo: load the plug-in, show a scene file through a "ZarnScene"
// node feeding a mesh shape, print each frame's preview and optionally
// write it as a Wavefront OBJ.
#include <maya/MFnMesh.h>
#include <maya/MPlug.h>
#include <maya/MPoint.h>
#include <maya/MTime.h>

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <iomanip>
#include <sstream>
#include <utility>

#include "abc/core_hdf5/wire.h"
#include "base/asset_search.h"
#include "scene/scene_frame.h"
#include "text/shown_text.h"
#include "tools/common/help_option.h"
#include "tools/zarnhost/files_read.h"
#include "tools/zarnhost/mapped_files.h"
#include "tools/zarnhost/obj_number.h"
#include "tools/zarnhost/output_file.h"
#include "tools/zarnhost/verbs.h"

namespace {

struct DemoOptions {
  std::string scene;
  std::vector<double> frames;
  std::string anim = "loop";
  int start = 1;
  int length = 100;
  double offset = 0.0;
  double speed = 1.0;
  bool flip = false;
  bool cacheStartSet = false, cacheCountSet = false;
  int cacheStart = 0;
  int cacheCount = 0;
  std::string obj;
};

const char* kAnimFields[][2] = {{"loop", "Loop"}, {"once", "Once"}, {"pingpong", "Ping-Pong"}, {"still", "Still"}};

// A finite number: "nan" or "inf" would reach the node's plugs as a time
// or a speed that names no frame.
bool parseNumber(const std::string& text, double* out) {
  char* end = nullptr;
  *out = std::strtod(text.c_str(), &end);
  return !text.empty() && end && *end == '\0' && std::isfinite(*out);
}

bool parseInt(const std::string& text, int* out) {
  double d;
  if (!parseNumber(text, &d) || d != static_cast<double>(static_cast<long long>(d)) || d < -2147483648.0 ||
      d > 2147483647.0)
    return false;
  *out = static_cast<int>(d);
  return true;
}

// The least value of an option: one below it would load the plug-in only
// for the node's plug to refuse it, naming the plug, or (--cache-count) to
// load no frame.
struct NodeMinimum {
  const char* option;
  double least;
  const char* what;  // what the option needs
};
constexpr NodeMinimum kNodeMinimums[] = {
    {"--start", 0, "a frame"},              // animStart
    {"--length", 1, "a frame count"},       // animLength
    {"--offset", 0, "a number"},            // animOffset
    {"--speed", 0, "a number"},             // animSpeed
    {"--cache-start", -1, "a frame"},       // frameStartLimit
    {"--cache-count", 1, "a frame count"},  // frameCache: it takes 0 and -1, and then loads no frame at all,
                                            // so that every frame would show empty, as if the scene held nothing
};

// What is wrong with the value v of option a that the node would refuse, or empty.
std::string belowTheNodesMinimum(const std::string& a, double value, const std::string& v) {
  for (const NodeMinimum& m : kNodeMinimums)
    if (a == m.option && value < m.least) {
      std::ostringstream least;
      least << m.least;
      return a + " needs " + m.what + " of at least " + least.str() + ", not " + ztext::shownText(v);
    }
  return "";
}

// Returns an empty text on success, else what was wrong.
std::string parseOptions(const std::vector<std::string>& args, DemoOptions* o) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string* v) {
      if (i + 1 >= args.size()) return false;
      *v = args[++i];
      return true;
    };
    std::string v;
    if (a == "--flip") {
      o->flip = true;
    } else if (a == "--scene" || a == "--anim" || a == "--obj" || a == "--frame" || a == "--start" || a == "--length" ||
               a == "--offset" || a == "--speed" || a == "--cache-start" || a == "--cache-count") {
      if (!value(&v)) return a + " needs a value";
      double d;
      // A file name that is another option: the option's own value is missing.
      if ((a == "--scene" || a == "--obj") && v.size() > 1 && v[0] == '-')
        return a + " needs a file name, not the option " + ztext::shownText(v) +
               ztools::namedLikeAnOption("file", ztext::shownText(v));
      if (a == "--scene") {
        o->scene = v;
      } else if (a == "--obj") {
        if (v.empty()) return "--obj needs a file name";
        o->obj = v;
      } else if (a == "--anim") {
        bool known = false;
        for (auto& f : kAnimFields) known = known || v == f[0];
        if (!known) return "--anim takes loop, once, pingpong or still";
        o->anim = v;
      } else if (a == "--frame") {
        if (!parseNumber(v, &d)) return "--frame needs a finite number, not " + ztext::shownText(v);
        o->frames.push_back(d);
      } else if (a == "--offset" || a == "--speed") {
        if (!parseNumber(v, &d)) return a + " needs a finite number, not " + ztext::shownText(v);
        const std::string below = belowTheNodesMinimum(a, d, v);
        if (!below.empty()) return below;
        (a == "--offset" ? o->offset : o->speed) = d;
      } else {
        int n;
        if (!parseInt(v, &n)) return a + " needs an integer";
        const std::string below = belowTheNodesMinimum(a, n, v);
        if (!below.empty()) return below;
        if (a == "--start") o->start = n;
        if (a == "--length") o->length = n;
        if (a == "--cache-start") o->cacheStart = n, o->cacheStartSet = true;
        if (a == "--cache-count") o->cacheCount = n, o->cacheCountSet = true;
      }
    } else {
      return "unknown argument " + ztext::shownText(a);
    }
  }
  if (o->scene.empty()) return "--scene FILE is required";
  return "";
}

const char* animField(const std::string& anim) {
  for (auto& f : kAnimFields)
    if (anim == f[0]) return f[1];
  return "Loop";
}

// The scene frame the node shows: its own cut, applied to the time and the
// animation settings as its plugs hold them.
int nodeSceneFrame(zhost::Host& host, const MObject& node) {
  ZarnPipe::SceneAnimation animation;
  animation.type = host.plug(node, "animationType").asShort();
  animation.start = host.plug(node, "animStart").asInt();
  animation.length = host.plug(node, "animLength").asInt();
  animation.offset = host.plug(node, "animOffset").asFloat();
  animation.speed = host.plug(node, "animSpeed").asFloat();
  return ZarnPipe::sceneFrameAtTime(host.plug(node, "inputTime").asMTime().value(), animation);
}

// The OBJ text, formatted with to_chars (the coordinates through
// obj_number.h): the same characters as the stream would write at these
// precisions (a double as "%.9g", integers in full), without a locale and a
// sentry per number, which made writing a big frame cost a good part of a
// scene's whole load. It goes to the file in pieces, so the text of a frame
// is never held whole; each piece ends with a line, as the file may be a
// stream that other lines go to as well. The first piece begins with head.
class ObjWriter {
 public:
  ObjWriter(zhost::cli::OutputFile& file, const std::string& head) : file_(file), text_(head) {
    text_.reserve(kPiece + 64);
  }
  ~ObjWriter() { flush(); }
  ObjWriter(const ObjWriter&) = delete;
  ObjWriter& operator=(const ObjWriter&) = delete;

  void text(const char* s, size_t n) {
    text_.append(s, n);
    if (text_.size() >= kPiece) flushLines();
  }
  // "%.9g", through the float path of obj_number.h: the coordinates are most
  // of a big scene's OBJ time.
  void number(double v) { put(zhost::cli::objNumberChars(buf_, buf_ + sizeof buf_, v)); }
  void number(long long v) { put(std::to_chars(buf_, buf_ + sizeof buf_, v)); }
  void flush() {
    if (text_.empty()) return;
    file_.write(text_.data(), text_.size());
    text_.clear();
  }

 private:
  static constexpr size_t kPiece = 1 << 16;
  // The whole lines so far: what follows the last one waits for its end.
  void flushLines() {
    const size_t end = text_.rfind('\n');
    if (end == std::string::npos) return;
    file_.write(text_.data(), end + 1);
    text_.erase(0, end + 1);
  }
  void put(std::to_chars_result r) { text_.append(buf_, static_cast<size_t>(r.ptr - buf_)); }

  zhost::cli::OutputFile& file_;
  std::string text_;
  char buf_[64];
};

int fail(zhost::cli::Context& ctx, const std::string& why) {
  ctx.err << "zarnhost demo: " << why << "\n";
  return 1;
}

// The options with their defaults filled in; false (said on err) when they
// do not parse.
bool readOptions(zhost::cli::Context& ctx, const std::vector<std::string>& args, DemoOptions* o) {
  const std::string why = parseOptions(args, o);
  if (!why.empty()) {
    ctx.err << "zarnhost demo: " << why << "\n";
    return false;
  }
  if (o->frames.empty()) {
    // The frames may run past the int range, where the node saturates them.
    for (int f = 0; f < (o->length < 1 ? 1 : o->length) && f < 10000; ++f)
      o->frames.push_back(static_cast<double>(o->start) + f);
  }
  // By default the cache holds the animation's whole range.
  if (!o->cacheStartSet) o->cacheStart = o->start;
  if (!o->cacheCountSet) o->cacheCount = o->length;
  return true;
}

// The node, the mesh shape its outMesh feeds and the shape's transform.
struct PreviewNodes {
  MObject xform, shape, node;
};

// Creates the nodes, connects them and sets the node's plugs from the
// options; false (said on err) when any step fails.
bool createPreviewNodes(zhost::cli::Context& ctx, const DemoOptions& o, PreviewNodes* n) {
  zhost::Host& host = ctx.host;
  auto check = [&](MStatus st, const char* what) {
    if (!st) ctx.err << "zarnhost demo: " << what << ": " << host.lastError() << "\n";
    return static_cast<bool>(st);
  };
  n->xform = host.createNode("transform", "zarnScenePreview");
  n->shape = host.createNode("mesh", "zarnScenePreviewShape", n->xform);
  n->node = host.createNode("ZarnScene", "zarnScene1");
  const MObject& node = n->node;
  bool ok = !n->xform.isNull() && !n->shape.isNull() && !node.isNull();
  ok = ok && check(host.connect(node, "outMesh", n->shape, "inMesh"), "connect outMesh");
  ok = ok && check(host.connect(host.timeNode(), "outTime", node, "inputTime"), "connect time");
  ok = ok && check(host.setEnum(node, "animationType", animField(o.anim)), "animationType");
  ok = ok && check(host.setInt(node, "animStart", o.start), "animStart");
  ok = ok && check(host.setInt(node, "animLength", o.length), "animLength");
  ok = ok && check(host.setDouble(node, "animOffset", o.offset), "animOffset");
  ok = ok && check(host.setDouble(node, "animSpeed", o.speed), "animSpeed");
  ok = ok && check(host.setBool(node, "FlipAxis", o.flip), "FlipAxis");
  ok = ok && check(host.setInt(node, "frameStartLimit", o.cacheStart), "frameStartLimit");
  ok = ok && check(host.setInt(node, "frameCache", o.cacheCount), "frameCache");
  ok = ok && check(host.setString(node, "FilePath", o.scene), "FilePath");
  return ok;
}

// The loader's progress texts since the last frame.
void printProgress(zhost::cli::Context& ctx) {
  for (const auto& e : ctx.host.progressEvents()) {
    if ((e.call == "setTitle" || e.call == "setProgressStatus") && e.ok)
      ctx.out << "progress: " << ztext::shownText(e.arg) << "\n";
  }
  ctx.host.clearProgressEvents();
}

// The box of a frame's points, axis by axis: from infinity, so that an
// infinite coordinate is its own bound; an axis whose every coordinate is
// NaN has none (lo above hi). The points with a coordinate that is no
// finite number are counted, as the OBJ writes them as they are.
struct PointBox {
  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
  double hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  long long notFinite = 0;
};

// The points are read one by one where they lie, for the box and the OBJ
// (when obj is given) at once, instead of copied out whole first.
PointBox readPoints(MFnMesh& mesh, int vertices, ObjWriter* obj) {
  PointBox box;
  const float* p = vertices > 0 ? mesh.getRawPoints() : nullptr;
  for (int i = 0; p && i < vertices; ++i, p += 3) {
    const double c[3] = {p[0], p[1], p[2]};
    if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2])) ++box.notFinite;
    for (int k = 0; k < 3; ++k) {
      if (c[k] < box.lo[k]) box.lo[k] = c[k];
      if (c[k] > box.hi[k]) box.hi[k] = c[k];
    }
    if (obj) {
      obj->text("v ", 2);
      obj->number(c[0]);
      obj->text(" ", 1);
      obj->number(c[1]);
      obj->text(" ", 1);
      obj->number(c[2]);
      obj->text("\n", 1);
    }
  }
  return box;
}

void printFrameLine(zhost::cli::Context& ctx, double time, int sceneFrame, int vertices, int faces,
                    const PointBox& box) {
  std::ostringstream line;
  // Whole times up to the int range print in full.
  line << "time " << std::setprecision(12) << time << std::setprecision(6) << "  frame " << sceneFrame << "  vertices "
       << vertices << "  faces " << faces;
  // An axis without a bound (every coordinate NaN) prints as nan.
  auto bound = [&](int k, bool high) {
    if (!(box.lo[k] <= box.hi[k])) return std::string("nan");
    std::ostringstream text;
    text << (high ? box.hi[k] : box.lo[k]);
    return text.str();
  };
  if (vertices > 0)
    line << "  bbox (" << bound(0, false) << ", " << bound(1, false) << ", " << bound(2, false) << ") - ("
         << bound(0, true) << ", " << bound(1, true) << ", " << bound(2, true) << ")";
  else
    line << "  bbox empty";
  if (box.notFinite > 0) line << "  points not finite: " << box.notFinite;
  ctx.out << line.str() << "\n";
}

// The faces of a frame, their vertices numbered from base (0-based).
void writeFaces(ObjWriter& obj, const MIntArray& counts, const MIntArray& connects, long long base) {
  unsigned at = 0;
  for (unsigned f = 0; f < counts.length(); ++f) {
    obj.text("f", 1);
    for (int c = 0; c < counts[f]; ++c) {
      obj.text(" ", 1);
      obj.number(base + connects[at++] + 1);
    }
    obj.text("\n", 1);
  }
  obj.flush();
}

// Whether the run stops before its last frame: standard output failed
// (what follows is lost with it), or a SIGPIPE came.
bool outputsLost(zhost::cli::Context& ctx) {
  return zhost::cli::OutputFile::pipeSignalled() || (ctx.output && ctx.output->failed());
}

std::string readByTheScene(const struct stat& out);

// Shows every frame of the options, until the outputs are lost: prints its
// line and writes it to obj when that is open. Returns how many frames had
// faces.
int showFrames(zhost::cli::Context& ctx, const DemoOptions& o, const PreviewNodes& nodes, zhost::cli::OutputFile& obj) {
  zhost::Host& host = ctx.host;
  int nonEmpty = 0;
  long long objBase = 0;
  // Written with the first frame, once the scene is loaded: a stream the
  // OBJ goes through is asked first whether the scene read it.
  ObjWriter objWriter(obj, "# ZarnScene preview of " + ztext::shownText(o.scene) +
                               " (thinned preview triangles, not the full geometry)\n");
  // Filled frame after frame in the room they have.
  MIntArray counts, connects;
  for (double time : o.frames) {
    host.setCurrentTime(time);
    MObject data = host.plug(nodes.shape, "outMesh").asMObject();
    printProgress(ctx);

    const int sceneFrame = nodeSceneFrame(host, nodes.node);
    int vertices = 0, faces = 0;
    MFnMesh mesh;
    counts.clear();
    connects.clear();
    if (!data.isNull()) {
      mesh.setObject(data);
      vertices = mesh.numVertices();
      faces = mesh.numPolygons();
      mesh.getVertices(counts, connects);
    }
    // Written directly, the OBJ may share a stream with the printed lines
    // (--obj /dev/stdout, the log by its name, a terminal): the frame's line
    // goes first, whole, and then its OBJ, never one inside the other.
    // Otherwise the points are read once, for the box and the OBJ at once.
    const bool direct = obj.isOpen() && obj.writesDirectly();
    PointBox box;
    if (direct || !obj.isOpen()) {
      box = readPoints(mesh, vertices, nullptr);
      printFrameLine(ctx, time, sceneFrame, vertices, faces, box);
      struct stat out;
      if (direct && obj.replaces(&out)) {
        const std::string why = readByTheScene(out);
        if (!why.empty()) obj.refuse(why);
      }
    }
    if (obj.isOpen()) {
      objWriter.text("o frame_", 8);
      objWriter.number(static_cast<long long>(sceneFrame));
      objWriter.text("\n", 1);
      box = readPoints(mesh, vertices, &objWriter);
      if (!direct) printFrameLine(ctx, time, sceneFrame, vertices, faces, box);
      writeFaces(objWriter, counts, connects, objBase);
      objBase += vertices;
    }
    if (faces > 0) ++nonEmpty;
    if (outputsLost(ctx)) break;
  }
  return nonEmpty;
}

// Deletes the node and unloads the plug-in; the exit code: 1 when every
// frame was empty, when a mesh file the scene names could be read only in
// part, or when the module stayed loaded. *why gets what the host knows of
// why, for the closing line: the error the plug-in displayed while loading
// (a scene file that did not parse), the mesh files whose reasons the
// plug-in gave above it, a scene file that cannot be opened, or a scene
// that shows nothing at these frames (empty when the module stayed loaded,
// which the host said itself).
int finish(zhost::cli::Context& ctx, const DemoOptions& o, const std::string& pluginName, const MObject& node,
           int nonEmpty, std::string* why) {
  zhost::Host& host = ctx.host;
  const std::vector<std::string> loadErrors = host.errors();
  ctx.out.flush();
  host.deleteNode(node);
  std::fflush(stdout);
  // The libraries the plug-in brought leave with it: noted for the OBJ's last checks.
  zhost::cli::noteMappedFiles();
  const bool unloaded = zhost::cli::unloadPlugin(ctx, pluginName);
  // The mesh files the plug-in named as not found, unreadable or read in part.
  const size_t failedFiles = zhost::cli::meshFileFailuresShown();
  const std::string files = std::to_string(failedFiles) + (failedFiles == 1 ? " mesh file" : " mesh files");
  why->clear();
  const auto failed = [why](std::string reason) {
    *why = std::move(reason);
    return 1;
  };
  if (nonEmpty == 0) {
    if (!loadErrors.empty()) return failed("every frame's preview is empty: " + loadErrors.front());
    if (failedFiles > 0)
      return failed("every frame's preview is empty: the scene loaded, but " + std::to_string(failedFiles) +
                    " of its mesh files could not be read (the reasons are above)");
    ZUtils::CharString scene(o.scene.c_str());
    if (!ZUtils::findAssetFile(scene, nullptr)) {
      const ZUtils::AssetProblem problem = ZUtils::assetOpenProblem(scene);
      return failed("every frame's preview is empty: the scene file " + ztext::shownText(o.scene) +
                    (problem.reason.empty() ? " does not exist" : " cannot be read: " + problem.reason));
    }
    return failed("every frame's preview is empty: the scene shows no geometry at these frames");
  }
  if (failedFiles > 0)
    return failed("the preview is incomplete: " + files + " of the scene " + (failedFiles == 1 ? "was" : "were") +
                  " not loaded, in whole or in part (the reasons are above)");
  return unloaded ? 0 : 1;
}

// The OBJ never replaces a file the run reads, nor a program it runs or a
// file it loaded. Why it may not go to the file out is, or empty: the
// scene (known from the start), a file the scene read (its includes, the
// mesh files, known once it loaded).
std::string readByTheScene(const struct stat& out) {
  const std::string read = zhost::cli::fileReadAs(out.st_dev, out.st_ino);
  if (read.empty()) return "";
  return "it is " + ztext::shownText(read) + ", a file the scene read, which the OBJ never replaces";
}

std::string whyNotReplaced(const zhost::cli::Context& ctx, const DemoOptions& o, const struct stat& out) {
  const auto is = [&](const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && st.st_dev == out.st_dev && st.st_ino == out.st_ino;
  };
  const auto said = [](const std::string& what) { return "it is " + what + ", which the OBJ never replaces"; };
  if (is(o.scene)) return said("the scene file " + ztext::shownText(o.scene));
  const std::string read = readByTheScene(out);
  if (!read.empty()) return read;
  // The plug-in module, the HDF5 server beside it (which the module starts
  // for an HDF5 archive, by that name), this program and every file mapped
  // into the process (the libraries it and the module loaded).
  const std::string& module = ctx.pluginPath;
  if (is(module)) return said("the plug-in module " + ztext::shownText(module));
  const size_t slash = module.find_last_of('/');
  const std::string server =
      (slash == std::string::npos ? "" : module.substr(0, slash + 1)) + zabc::AbcCoreHDF5::wire::kServerFile;
  if (is(server)) return said("the HDF5 server " + ztext::shownText(server) + " that the plug-in runs");
  if (is("/proc/self/exe")) return said("this program");
  const std::string mapped = zhost::cli::fileMappedAs(out.st_dev, out.st_ino);
  if (!mapped.empty()) return said(ztext::shownText(mapped) + ", a file the run loaded");
  return "";
}

// Why OUT may not take the OBJ, before anything is opened or written
// through: the file its name leads to now, links followed (a stream of
// the process by any name, /dev/stdout, the log under >>), or empty.
std::string whyNotWritten(const zhost::cli::Context& ctx, const DemoOptions& o) {
  struct stat out;
  if (stat(o.obj.c_str(), &out) != 0 || !S_ISREG(out.st_mode)) return "";
  return whyNotReplaced(ctx, o, out);
}

int runDemo(zhost::cli::Context& ctx, const std::vector<std::string>& args) {
  DemoOptions o;
  if (!readOptions(ctx, args, &o)) return 2;
  const std::string shownObj = ztext::shownText(o.obj);
  // The plug-in would only say that no such file exists.
  struct stat scene;
  if (stat(o.scene.c_str(), &scene) == 0 && S_ISDIR(scene.st_mode))
    return fail(ctx, "the scene " + ztext::shownText(o.scene) + " is a folder, not a scene file");
  // OUT is never an input or a file the run loads: asked before the module
  // loads, and again once it and the libraries it brings are there, before
  // OUT is opened, or anything written through a stream it names.
  if (!o.obj.empty()) {
    zhost::cli::noteMappedFiles();
    const std::string why = whyNotWritten(ctx, o);
    if (!why.empty()) return fail(ctx, "cannot write " + shownObj + ": " + why);
  }

  std::string pluginName;
  if (!zhost::cli::loadPlugin(ctx, &pluginName)) return 1;
  const auto failLoaded = [&](const std::string& why) {
    zhost::cli::unloadPlugin(ctx, pluginName);
    return fail(ctx, why);
  };

  // The OBJ takes its name only once it is whole, after every frame was
  // read, the run succeeded and what it printed reached its file: a write
  // may fail half-way, and a failed run leaves the OBJ of the last good one.
  // Made before the scene loads: a name that cannot take it is refused
  // before any frame is computed, and its links are followed once.
  zhost::cli::OutputFile obj;
  if (!o.obj.empty()) {
    zhost::cli::noteMappedFiles();
    std::string why = whyNotWritten(ctx, o);
    if (!why.empty()) return failLoaded("cannot write " + shownObj + ": " + why);
    if (!obj.open(o.obj)) return failLoaded("cannot write " + shownObj + ": " + ztext::shownText(obj.error()));
    // The file the name leads to now that it is open (links may have been re-pointed).
    struct stat out;
    if (obj.replaces(&out)) why = whyNotReplaced(ctx, o, out);
    if (!why.empty()) {
      obj.discard();
      return failLoaded("cannot write " + shownObj + ": " + why);
    }
  }

  PreviewNodes nodes;
  if (!createPreviewNodes(ctx, o, &nodes)) {
    zhost::cli::unloadPlugin(ctx, pluginName);
    return 1;
  }

  ctx.host.clearProgressEvents();
  ctx.host.clearMessages();
  const int nonEmpty = showFrames(ctx, o, nodes, obj);
  const bool cutShort = outputsLost(ctx);
  std::string why;
  int code = finish(ctx, o, pluginName, nodes.node, nonEmpty, &why);
  if (cutShort) why.clear();  // the frames were not all shown
  if (code == 0 && (cutShort || zhost::cli::OutputFile::pipeSignalled())) code = 1;
  // OUT's last checks, and all but its rename, come before the closing
  // line: the files the scene read are known only now, and the links may
  // point elsewhere by now.
  std::string refused;
  if (code == 0 && !o.obj.empty()) {
    struct stat out;
    if (obj.replaces(&out)) refused = whyNotReplaced(ctx, o, out);
    if (refused.empty() && !obj.finishWriting()) refused = ztext::shownText(obj.error());
    if (!refused.empty()) code = 1;
  }
  if (code == 0 && !o.obj.empty()) ctx.out << "wrote " << shownObj << "\n";
  // Everything printed is owed before the OBJ takes its name, the closing
  // line too: a full disk, /dev/full, a reader that went away. What failed
  // there is said last, by the check at the program's end.
  const bool printed = !ctx.output || ctx.output->check() == 0;
  if (code == 0 && (!printed || zhost::cli::OutputFile::pipeSignalled())) code = 1;
  if (code != 0) {
    if (!refused.empty()) {
      obj.discard();
      return fail(ctx, "cannot write " + shownObj + ": " + refused);
    }
    if (obj.writesDirectly())
      ctx.err << "zarnhost demo: " << shownObj << " took the frames as they were written, though the run failed\n";
    else if (!o.obj.empty())
      ctx.err << "zarnhost demo: nothing was written to " << shownObj << ", as the run failed\n";
    obj.discard();
    // Said last, under what the frames showed.
    if (!why.empty()) fail(ctx, why);
    // A reader that went away ends the run by its signal, as it ends any
    // program, now that nothing of the OBJ is left.
    if (zhost::cli::OutputFile::pipeSignalled()) {
      std::signal(SIGPIPE, SIG_DFL);
      std::raise(SIGPIPE);
    }
    return code;
  }
  // The run's last act: what fails here (rarely: the folder full, a file
  // put at OUT's name since the checks) is said under the closing line.
  if (!o.obj.empty() && !obj.commit())
    return fail(ctx, "cannot write " + shownObj + ": " + ztext::shownText(obj.error()) + " (it is as it was)");
  return 0;
}

}  // namespace

ZARNHOST_VERB("demo",
              "--scene FILE [--frame N]... [--anim loop|once|pingpong|still] [--start S] [--length L] [--offset O] "
              "[--speed V] [--flip] [--cache-start A] [--cache-count C] [--obj OUT]",
              "show a scene file's preview per frame through a ZarnScene node; --obj writes it as a Wavefront OBJ",
              runDemo);
