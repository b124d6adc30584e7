#include "media/sdl/gl_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace media::sdl {

bool GlFuncs::load() {
  bool ok = true;
  auto get = [&ok](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(SDL_GL_GetProcAddress(name));
    if (!fn) ok = false;
  };
  get(CreateShader, "glCreateShader");
  get(ShaderSource, "glShaderSource");
  get(CompileShader, "glCompileShader");
  get(GetShaderiv, "glGetShaderiv");
  get(GetShaderInfoLog, "glGetShaderInfoLog");
  get(DeleteShader, "glDeleteShader");
  get(CreateProgram, "glCreateProgram");
  get(AttachShader, "glAttachShader");
  get(BindAttribLocation, "glBindAttribLocation");
  get(LinkProgram, "glLinkProgram");
  get(GetProgramiv, "glGetProgramiv");
  get(GetProgramInfoLog, "glGetProgramInfoLog");
  get(DeleteProgram, "glDeleteProgram");
  get(UseProgram, "glUseProgram");
  get(GetUniformLocation, "glGetUniformLocation");
  get(Uniform1i, "glUniform1i");
  get(Uniform2f, "glUniform2f");
  get(EnableVertexAttribArray, "glEnableVertexAttribArray");
  get(VertexAttribPointer, "glVertexAttribPointer");
  get(BindBuffer, "glBindBuffer");
  return ok;
}

namespace {
constexpr char kVertexShader[] = R"(#version 120
attribute vec2 aPos;
attribute vec2 aUv;
attribute vec4 aColor;
uniform vec2 uView;
varying vec2 vUv;
varying vec4 vColor;
void main() {
  gl_Position = vec4(aPos.x * 2.0 / uView.x - 1.0, 1.0 - aPos.y * 2.0 / uView.y, 0.0, 1.0);
  vUv = aUv;
  vColor = aColor;
}
)";

// One fragment shader per kind of drawing, so that no pixel pays for a
// branch it does not take: a software rasteriser runs the whole shader for
// every pixel. Mask keeps pixels whose alpha (the texel's alpha times the
// drawing alpha, as in the other modes) is at least one half and draws them
// opaque. Shade multiplies the destination by the source colour;
// transparent texels fade towards white so the transparent parts of a
// shadow image leave the background untouched. Rectangles and lines of the
// blending modes sample no texture (theirs is white). A font's texture holds
// only coverage (an alpha texture, a quarter of the memory): its texel is
// white with that alpha.
constexpr char kFragmentHeader[] = R"(#version 120
uniform sampler2D uTex;
varying vec2 vUv;
varying vec4 vColor;
)";
constexpr char kImageTexel[] = "#define TEXEL texture2D(uTex, vUv)\n";
constexpr char kFontTexel[] = "#define TEXEL vec4(1.0, 1.0, 1.0, texture2D(uTex, vUv).a)\n";
struct FragmentShader {
  const char* texel;
  const char* body;
};
constexpr char kBlendBody[] = "void main() { gl_FragColor = TEXEL * vColor; }\n";
constexpr char kMaskBody[] =
    "void main() {\n"
    "  vec4 c = TEXEL * vColor;\n"
    "  if (c.a < 0.5) discard;\n"
    "  gl_FragColor = vec4(c.rgb, 1.0);\n"
    "}\n";
constexpr char kShadeBody[] =
    "void main() {\n"
    "  vec4 c = TEXEL * vColor;\n"
    "  gl_FragColor = vec4(mix(vec3(1.0), c.rgb, c.a), 1.0);\n"
    "}\n";
// By GlRenderer::Shader.
constexpr FragmentShader kFragmentShaders[] = {
    {kImageTexel, kBlendBody}, {"", "void main() { gl_FragColor = vColor; }\n"},
    {kImageTexel, kMaskBody},  {kImageTexel, kShadeBody},
    {kFontTexel, kBlendBody},  {kFontTexel, kMaskBody},
    {kFontTexel, kShadeBody},
};

enum Attrib { ATTR_POS = 0, ATTR_UV = 1, ATTR_COLOR = 2 };



uint8_t clampByte(float v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v + 0.5f);
}

// Within a thousandth of a pixel of a whole number: the menu places its
// parts at positions such as 294.99918, where filtering weighs the
// neighbouring texel by less than a step of the 8-bit colour.
bool nearWhole(float v) { return std::fabs(v - std::round(v)) < 1.0f / 1024; }

// Unknown blend codes draw as alpha blending.
int blendOf(int blend) { return blend < BLEND_MASK || blend > BLEND_SHADE ? BLEND_ALPHA : blend; }

// Alpha blending of a drawing whose every pixel is opaque leaves only the
// source colour: drawn without blending, the same pixels cost the software
// rasteriser no read of the destination.
int opaqueBlend(int blend, bool opaque) {
  return opaque && blendOf(blend) == BLEND_ALPHA ? BLEND_SOLID : blend;
}

// Whether the command paints every pixel of a view of viewW x viewH in one
// opaque colour (its own), as a clear does: a screen fill.
bool paintsWholeView(const DrawCmd& d, int viewW, int viewH) {
  if (d.op == DrawOp::Clear) return true;
  if (d.op != DrawOp::Rect || d.rotation != 0) return false;
  const int blend = blendOf(d.blend);
  if (blend != BLEND_SOLID && !(blend == BLEND_ALPHA && clampByte(d.alpha * 255.0f) == 255)) return false;
  const float w = d.w * d.scaleX, h = d.h * d.scaleY;
  return std::min(d.x, d.x + w) <= 0 && std::min(d.y, d.y + h) <= 0 && std::max(d.x, d.x + w) >= viewW &&
         std::max(d.y, d.y + h) >= viewH;
}

// Paints the scissor's pixels opaque in that colour (red, green, blue).
void clearScissor(const uint8_t rgb[3]) {
  glClearColor(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

}  // namespace

GlRenderer::~GlRenderer() {
  for (auto& [key, t] : textures_) glDeleteTextures(1, &t.id);
  if (white_) glDeleteTextures(1, &white_);
  for (GLuint p : programs_)
    if (p) gl_.DeleteProgram(p);
  if (vertexShader_) gl_.DeleteShader(vertexShader_);
}

GLuint GlRenderer::compile(GLenum type, const char* src) {
  GLuint s = gl_.CreateShader(type);
  gl_.ShaderSource(s, 1, &src, nullptr);
  gl_.CompileShader(s);
  GLint ok = 0;
  gl_.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {0};
    gl_.GetShaderInfoLog(s, sizeof log, nullptr, log);
    std::fprintf(stderr, "shader: %s\n", log);
    gl_.DeleteShader(s);
    return 0;
  }
  return s;
}

GLuint GlRenderer::link(Shader which) {
  const FragmentShader& f = kFragmentShaders[which];
  const std::string src = std::string(kFragmentHeader) + f.texel + f.body;
  GLuint fs = compile(GL_FRAGMENT_SHADER, src.c_str());
  if (!fs) return 0;
  GLuint program = gl_.CreateProgram();
  gl_.AttachShader(program, vertexShader_);
  gl_.AttachShader(program, fs);
  gl_.BindAttribLocation(program, ATTR_POS, "aPos");
  gl_.BindAttribLocation(program, ATTR_UV, "aUv");
  gl_.BindAttribLocation(program, ATTR_COLOR, "aColor");
  gl_.LinkProgram(program);
  gl_.DeleteShader(fs);
  GLint ok = 0;
  gl_.GetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {0};
    gl_.GetProgramInfoLog(program, sizeof log, nullptr, log);
    std::fprintf(stderr, "shader link: %s\n", log);
    gl_.DeleteProgram(program);
    return 0;
  }
  gl_.UseProgram(program);
  gl_.Uniform1i(gl_.GetUniformLocation(program, "uTex"), 0);
  gl_.Uniform2f(gl_.GetUniformLocation(program, "uView"), static_cast<float>(viewW_),
                static_cast<float>(viewH_));
  return program;
}

GLuint GlRenderer::program(Shader which) {
  // Linked when first drawn with: every linked program keeps its compiled
  // forms in the driver's memory, and most screens use two or three kinds.
  // One that fails to link is reported once and draws nothing.
  if (!programs_[which] && !linkFailed_[which]) {
    programs_[which] = link(which);
    linkFailed_[which] = programs_[which] == 0;
    usedProgram_ = programs_[which];  // link() leaves it in use
  }
  return programs_[which];
}

bool GlRenderer::init(int viewW, int viewH) {
  viewW_ = viewW;
  viewH_ = viewH;
  if (!gl_.load()) return false;
  vertexShader_ = compile(GL_VERTEX_SHADER, kVertexShader);
  if (!vertexShader_) return false;
  static_assert(sizeof kFragmentShaders / sizeof kFragmentShaders[0] == SHADER_COUNT);
  // The images' program now, so that a driver that cannot run ours is
  // found at start-up rather than on the first frame.
  if (!program(SHADER_TEXTURED)) return false;

  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture_);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const uint8_t white[4] = {255, 255, 255, 255};
  glGenTextures(1, &white_);
  glBindTexture(GL_TEXTURE_2D, white_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);

  gl_.BindBuffer(GL_ARRAY_BUFFER, 0);  // vertices come from client memory
  gl_.EnableVertexAttribArray(ATTR_POS);
  gl_.EnableVertexAttribArray(ATTR_UV);
  gl_.EnableVertexAttribArray(ATTR_COLOR);
  return true;
}

GLuint GlRenderer::uploadTexture(const uint8_t* pixels, int w, int h, bool linear, GLenum format) {
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  GLint filter = linear ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), w, h, 0, format, GL_UNSIGNED_BYTE, pixels);
  boundTex_ = id;
  filtering_[id] = linear;
  return id;
}

// Cached by uid; an entry whose owner has gone (or whose uid now names a
// different object) is replaced.
template <class T>
GlRenderer::Texture* GlRenderer::findTexture(const std::shared_ptr<T>& obj, uint64_t uid) {
  uint64_t key = uid ? uid : (reinterpret_cast<uintptr_t>(obj.get()) | (1ull << 63));
  auto it = textures_.find(key);
  if (it == textures_.end()) return nullptr;
  if (it->second.ptr != obj.get() || it->second.owner.expired()) {
    glDeleteTextures(1, &it->second.id);
    if (boundTex_ == it->second.id) boundTex_ = 0;
    filtering_.erase(it->second.id);
    textures_.erase(it);
    return nullptr;
  }
  return &it->second;
}

template <class T>
GLuint GlRenderer::storeTexture(const std::shared_ptr<T>& obj, uint64_t uid, GLuint id, bool linear, bool opaque) {
  uint64_t key = uid ? uid : (reinterpret_cast<uintptr_t>(obj.get()) | (1ull << 63));
  Texture t;
  t.id = id;
  t.owner = std::static_pointer_cast<const void>(obj);
  t.ptr = obj.get();
  t.opaque = opaque;
  t.linear = linear;
  textures_[key] = t;
  return id;
}

GLuint GlRenderer::imageTexture(const std::shared_ptr<const TImage>& img, bool& opaque, bool& linear) {
  if (Texture* t = findTexture(img, img->uid)) {
    opaque = t->opaque;
    linear = t->linear;
    return t->id;
  }
  linear = (img->flags & IMG_FILTERED) != 0;
  GLuint id = uploadTexture(img->rgba.data(), img->width, img->height, linear);
  opaque = true;
  const size_t texels = static_cast<size_t>(img->width) * img->height;
  for (size_t i = 0; i < texels && opaque; ++i) opaque = img->rgba[i * 4 + 3] == 255;
  return storeTexture(img, img->uid, id, linear, opaque);
}

GLuint GlRenderer::fontTexture(const FontPtr& f) {
  if (Texture* t = findTexture(f, f->uid)) return t->id;
  GLuint id = uploadTexture(f->atlas.data(), f->atlasW, f->atlasH, true, GL_ALPHA);
  return storeTexture(f, f->uid, id, true);
}

void GlRenderer::pruneTextures() {
  for (auto it = textures_.begin(); it != textures_.end();) {
    if (it->second.owner.expired()) {
      glDeleteTextures(1, &it->second.id);
      if (boundTex_ == it->second.id) boundTex_ = 0;
      filtering_.erase(it->second.id);
      it = textures_.erase(it);
    } else {
      ++it;
    }
  }
}

// ---------------------------------------------------------------- batching
void GlRenderer::flush() {
  for (size_t i = 0; i < openBatches_; ++i) {
    Batch& b = batches_[i];
    if (recording_) {
      if (!b.verts.empty()) {
        Step& s = newStep();
        s.batch.key = b.key;
        s.batch.verts.assign(b.verts.begin(), b.verts.end());
      }
    } else {
      drawBatch(b);
    }
    b.verts.clear();
    b.boxes.clear();
  }
  openBatches_ = 0;
}

GlRenderer::Step& GlRenderer::newStep() {
  if (stepCount_ == steps_.size()) steps_.emplace_back();
  Step& s = steps_[stepCount_++];
  s.clear = false;
  s.batch.verts.clear();
  return s;
}

void GlRenderer::clearTo(const uint8_t col[4]) {
  flush();
  if (recording_) {
    Step& s = newStep();
    s.clear = true;
    std::copy(col, col + 3, s.rgb);
    return;
  }
  clearScissor(col);
}

void GlRenderer::drawSteps(const std::vector<PixelRect>& clips, int drawH) {
  // Each rectangle's steps are kept in its own order, and they lie one
  // rectangle after another (rectStart_). The rectangles are apart, so the
  // steps of different ones may be taken in any interleaving. Taking
  // together the steps of every rectangle whose next step draws the same
  // way leaves the driver to set up each kind of drawing once per frame
  // rather than once per rectangle (a software rasteriser copies its whole
  // shading state each time it changes).
  const auto sameDrawing = [](const Step& a, const Step& b) {
    if (a.clear != b.clear) return false;
    return a.clear ? std::equal(a.rgb, a.rgb + 3, b.rgb) : a.batch.key == b.batch.key;
  };
  rectStart_.push_back(stepCount_);  // the end of the last rectangle's steps
  const auto done = [this](size_t r) { return stepHeads_[r] == rectStart_[r + 1]; };
  stepHeads_.assign(rectStart_.begin(), rectStart_.end() - 1);
  int scissored = -1;
  for (size_t left = stepCount_; left > 0;) {
    // The way of drawing that the most rectangles take next.
    const Step* pick = nullptr;
    size_t best = 0;
    for (size_t r = 0; r < clips.size(); ++r) {
      if (done(r)) continue;
      const Step& head = steps_[stepHeads_[r]];
      size_t n = 0;
      for (size_t q = 0; q < clips.size(); ++q)
        if (!done(q) && sameDrawing(steps_[stepHeads_[q]], head)) ++n;
      if (n > best) best = n, pick = &head;
    }
    const Step& chosen = *pick;  // stays in place while the heads move on
    for (size_t r = 0; r < clips.size(); ++r) {
      if (done(r) || !sameDrawing(steps_[stepHeads_[r]], chosen)) continue;
      if (scissored != static_cast<int>(r)) {
        const PixelRect& c = clips[r];
        glScissor(c.x0, drawH - c.y1, c.x1 - c.x0, c.y1 - c.y0);
        scissored = static_cast<int>(r);
      }
      const Step& s = steps_[stepHeads_[r]++];
      if (s.clear)
        clearScissor(s.rgb);
      else
        drawBatch(s.batch);
      --left;
    }
  }
  stepCount_ = 0;
}

void GlRenderer::drawBatch(const Batch& b) {
  if (b.verts.empty()) return;
  if (boundTex_ != b.key.tex) {
    glBindTexture(GL_TEXTURE_2D, b.key.tex);
    boundTex_ = b.key.tex;
  }
  if (b.key.tex != white_) {
    bool& linear = filtering_[b.key.tex];
    if (linear != b.key.linear) {
      linear = b.key.linear;
      const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    }
  }
  if (appliedBlend_ != b.key.blend) {
    applyBlend(b.key.blend);
    appliedBlend_ = b.key.blend;
  }
  const GLuint prog = program(shaderFor(b.key.tex, b.key.blend, b.key.font));
  if (!prog) return;
  if (usedProgram_ != prog) {
    gl_.UseProgram(prog);
    usedProgram_ = prog;
  }
  const char* base = reinterpret_cast<const char*>(b.verts.data());
  gl_.VertexAttribPointer(ATTR_POS, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), base);
  gl_.VertexAttribPointer(ATTR_UV, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), base + 8);
  gl_.VertexAttribPointer(ATTR_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), base + 16);
  const bool lines = b.key.prim == PRIM_LINES;
  glDrawArrays(lines ? GL_LINES : GL_TRIANGLES, 0, static_cast<GLsizei>(b.verts.size()));
  if (counting_) {
    ++stats_.calls;
    const std::vector<Vertex>& v = b.verts;
    for (size_t i = 0; lines && i + 1 < v.size(); i += 2)
      stats_.shaded += std::max(std::fabs(v[i + 1].x - v[i].x), std::fabs(v[i + 1].y - v[i].y));
    for (size_t i = 0; !lines && i + 2 < v.size(); i += 3)
      stats_.shaded += std::fabs((v[i + 1].x - v[i].x) * (v[i + 2].y - v[i].y) -
                                 (v[i + 2].x - v[i].x) * (v[i + 1].y - v[i].y)) / 2;
  }
}

void GlRenderer::place(const Vertex* v, int n, Box box) {
  // Only so far back: a frame of thousands of small batches must not cost
  // more to sort than to draw.
  constexpr size_t kLookBack = 32;
  Batch* into = nullptr;
  for (size_t i = openBatches_, seen = 0; i-- > 0 && seen < kLookBack; ++seen) {
    Batch& b = batches_[i];
    if (b.key == key_) {
      into = &b;
      break;
    }
    if (b.bounds.overlaps(box) &&
        std::any_of(b.boxes.begin(), b.boxes.end(), [&box](const Box& o) { return o.overlaps(box); }))
      break;
  }
  if (!into) {
    if (openBatches_ == batches_.size()) batches_.emplace_back();
    into = &batches_[openBatches_++];
    into->key = key_;
    into->bounds = box;
  }
  into->verts.insert(into->verts.end(), v, v + n);
  into->boxes.push_back(box);
  into->bounds = {std::min(into->bounds.x0, box.x0), std::min(into->bounds.y0, box.y0),
                  std::max(into->bounds.x1, box.x1), std::max(into->bounds.y1, box.y1)};
}

GlRenderer::Shader GlRenderer::shaderFor(GLuint tex, int blend, bool font) const {
  if (blend == BLEND_MASK) return font ? SHADER_FONT_MASK : SHADER_MASK;
  if (blend == BLEND_SHADE) return font ? SHADER_FONT_SHADE : SHADER_SHADE;
  if (font) return SHADER_FONT;
  return tex == white_ ? SHADER_FLAT : SHADER_TEXTURED;
}

void GlRenderer::applyBlend(int blend) {
  switch (blend) {
    case BLEND_MASK:
    case BLEND_SOLID:
      glDisable(GL_BLEND);
      break;
    case BLEND_LIGHT:
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE);
      break;
    case BLEND_SHADE:
      glEnable(GL_BLEND);
      glBlendFunc(GL_DST_COLOR, GL_ZERO);
      break;
    default:
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      break;
  }
}

void GlRenderer::use(GLuint tex, int blend, Prim prim, bool font, bool linear) {
  key_ = BatchKey{tex, blendOf(blend), prim, font, linear};
}

GlRenderer::Xform GlRenderer::xformOf(const DrawCmd& d) {
  Xform t{d.x, d.y, 1, 0, d.scaleX, d.scaleY};
  if (d.rotation != 0) {
    double rad = d.rotation * 3.14159265358979323846 / 180.0;
    t.c = static_cast<float>(std::cos(rad));
    t.s = static_cast<float>(std::sin(rad));
  }
  return t;
}

void GlRenderer::quad(const Xform& t, float lx0, float ly0, float lx1, float ly1, float u0, float v0, float u1,
          float v1, const uint8_t col[4]) {
  Vertex q[4];
  t.apply(lx0, ly0, q[0].x, q[0].y);
  t.apply(lx1, ly0, q[1].x, q[1].y);
  t.apply(lx1, ly1, q[2].x, q[2].y);
  t.apply(lx0, ly1, q[3].x, q[3].y);
  q[0].u = u0; q[0].v = v0;
  q[1].u = u1; q[1].v = v0;
  q[2].u = u1; q[2].v = v1;
  q[3].u = u0; q[3].v = v1;
  for (Vertex& v : q) { v.r = col[0]; v.g = col[1]; v.b = col[2]; v.a = col[3]; }
  const Vertex tris[6] = {q[0], q[1], q[2], q[0], q[2], q[3]};
  Box box{q[0].x, q[0].y, q[0].x, q[0].y};
  for (const Vertex& v : q)
    box = {std::min(box.x0, v.x), std::min(box.y0, v.y), std::max(box.x1, v.x), std::max(box.y1, v.y)};
  place(tris, 6, box);
}

GlRenderer::Box GlRenderer::boundsOf(const Xform& t, float lx0, float ly0, float lx1, float ly1) {
  float xs[4], ys[4];
  t.apply(lx0, ly0, xs[0], ys[0]);
  t.apply(lx1, ly0, xs[1], ys[1]);
  t.apply(lx1, ly1, xs[2], ys[2]);
  t.apply(lx0, ly1, xs[3], ys[3]);
  return {*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4),
          *std::max_element(ys, ys + 4)};
}

GlRenderer::Xform GlRenderer::textXform(const DrawCmd& d) {
  Xform t = xformOf(d);
  if (d.rotation == 0 && d.scaleX == 1 && d.scaleY == 1) {
    // Unscaled text sits on whole pixels so the glyphs stay crisp.
    t.ax = std::floor(t.ax + 0.5f);
    t.ay = std::floor(t.ay + 0.5f);
  }
  return t;
}

bool GlRenderer::drawnBox(const DrawCmd& d, Box& out) const {
  switch (d.op) {
    case DrawOp::Clear:
      out = {0, 0, static_cast<float>(viewW_), static_cast<float>(viewH_)};
      return true;
    case DrawOp::Image: {
      const TImage* img = d.image.get();
      if (!img || img->width <= 0 || img->height <= 0) return false;
      out = boundsOf(xformOf(d), -d.handleX, -d.handleY, img->width - d.handleX, img->height - d.handleY);
      return true;
    }
    case DrawOp::Rect:
      out = boundsOf(xformOf(d), 0, 0, d.w, d.h);
      return true;
    case DrawOp::Line:
      // Pixels within a pixel of the end points, whichever way it is drawn.
      out = {std::min(d.x, d.w) - 1, std::min(d.y, d.h) - 1, std::max(d.x, d.w) + 2, std::max(d.y, d.h) + 2};
      return true;
    case DrawOp::Text: {
      const TFont* f = d.font.get();
      if (!f || d.text.empty()) return false;
      float pen = 0, lx0 = 0, ly0 = 0, lx1 = 0, ly1 = 0;
      bool any = false;
      for (unsigned char ch : d.text) {
        const Glyph& g = f->glyphs[ch];
        if (g.width > 0 && g.height > 0) {
          const float x0 = pen + g.bearingX, y0 = static_cast<float>(f->ascender - g.bearingY);
          lx0 = any ? std::min(lx0, x0) : x0;
          ly0 = any ? std::min(ly0, y0) : y0;
          lx1 = any ? std::max(lx1, x0 + g.width) : x0 + g.width;
          ly1 = any ? std::max(ly1, y0 + g.height) : y0 + g.height;
          any = true;
        }
        pen += g.advance;
      }
      if (any) out = boundsOf(textXform(d), lx0, ly0, lx1, ly1);
      return any;
    }
  }
  return false;
}

GlRenderer::PixelRect GlRenderer::viewRect(const View& v) const {
  return {v.picture.x, v.picture.y, v.picture.x + v.picture.w, v.picture.y + v.picture.h};
}

void GlRenderer::extents(const std::vector<DrawCmd>& frame, const View& v, std::vector<PixelRect>& out) const {
  const PixelRect view = viewRect(v);
  out.clear();
  out.reserve(frame.size());
  for (const DrawCmd& d : frame) {
    Box b;
    PixelRect r;
    // NaN or huge coordinates: the whole view, to be safe.
    if (drawnBox(d, b)) {
      const float x0 = std::floor(v.x + b.x0 * v.scale) - 1, y0 = std::floor(v.y + b.y0 * v.scale) - 1;
      const float x1 = std::ceil(v.x + b.x1 * v.scale) + 1, y1 = std::ceil(v.y + b.y1 * v.scale) + 1;
      if (!(x0 < x1 && y0 < y1)) {
        r = std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1) ? PixelRect{} : view;
      } else {
        r = {static_cast<int>(std::clamp<float>(x0, view.x0, view.x1)),
             static_cast<int>(std::clamp<float>(y0, view.y0, view.y1)),
             static_cast<int>(std::clamp<float>(x1, view.x0, view.x1)),
             static_cast<int>(std::clamp<float>(y1, view.y0, view.y1))};
      }
    }
    out.push_back(r.empty() ? PixelRect{} : r);
  }
}

bool GlRenderer::paintsOver(const std::vector<DrawCmd>& frame) const {
  return std::any_of(frame.begin(), frame.end(),
                     [this](const DrawCmd& d) { return paintsWholeView(d, viewW_, viewH_); });
}

void GlRenderer::render(const std::vector<DrawCmd>& frame, const View& v, const std::vector<PixelRect>* damage,
                        const std::vector<PixelRect>* frameExtents) {
  const PixelRect view = viewRect(v);
  const int vx = view.x0, vy = view.y0, vw = view.x1 - view.x0, vh = view.y1 - view.y0;
  glDisable(GL_SCISSOR_TEST);
  if (!damage && (vx > 0 || vy > 0)) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // Clear commands must not paint the borders.
  glEnable(GL_SCISSOR_TEST);
  glViewport(vx, v.drawH - vy - vh, vw, vh);
  // What lies on the game's pixels (unturned, unscaled images and text on
  // whole pixels) is the picture scaled up, and sampled as such: nearest
  // at a whole-number scale, where every game pixel becomes a square of
  // window pixels and stays as sharp as at 1x (linear would blur every edge
  // over a window pixel for nothing); linear in between, where nearest
  // would make some game pixels a window pixel wider than their neighbours
  // and text and thin lines would look uneven.
  pictureLinear_ = !v.picture.wholeScale();
  usedProgram_ = 0;
  appliedBlend_ = 0;
  openBatches_ = 0;
  stats_ = Stats{};
  // Nothing under the last command that paints the whole view opaque (a
  // clear, a screen fill) is seen: drawing starts there, with a clear in its
  // colour, which costs a software rasteriser far less than a quad.
  size_t first = frame.size();
  while (first > 0 && !paintsWholeView(frame[first - 1], viewW_, viewH_)) --first;
  if (first > 0) --first;
  if (!damage || !frameExtents || frameExtents->size() != frame.size()) {
    glScissor(vx, v.drawH - vy - vh, vw, vh);
    drawCommands(frame, first, nullptr, nullptr);
    return;
  }
  clips_.clear();
  for (const PixelRect& r : *damage) {
    const PixelRect c{std::max(r.x0, view.x0), std::max(r.y0, view.y0), std::min(r.x1, view.x1),
                      std::min(r.y1, view.y1)};
    if (!c.empty()) clips_.push_back(c);
  }
  // Rectangles apart from each other are drawn together, a way of drawing
  // at a time (drawSteps); overlapping ones, one after the other, each
  // with the whole of its drawing.
  bool apart = true;
  for (size_t i = 0; i < clips_.size() && apart; ++i)
    for (size_t j = i + 1; j < clips_.size() && apart; ++j) apart = !clips_[i].overlaps(clips_[j]);
  recording_ = apart;
  rectStart_.clear();
  for (const PixelRect& c : clips_) {
    rectStart_.push_back(stepCount_);
    if (!recording_) glScissor(c.x0, v.drawH - c.y1, c.x1 - c.x0, c.y1 - c.y0);
    drawCommands(frame, first, &c, frameExtents);
  }
  if (recording_) {
    recording_ = false;
    drawSteps(clips_, v.drawH);
  }
}

void GlRenderer::drawCommands(const std::vector<DrawCmd>& frame, size_t first, const PixelRect* clip,
                              const std::vector<PixelRect>* frameExtents) {
  for (size_t i = first; i < frame.size(); ++i) {
    const DrawCmd& d = frame[i];
    if (clip && !(*frameExtents)[i].overlaps(*clip)) continue;
    uint8_t col[4] = {clampByte(static_cast<float>(d.r)), clampByte(static_cast<float>(d.g)),
                      clampByte(static_cast<float>(d.b)), clampByte(d.alpha * 255.0f)};
    if (d.op == DrawOp::Clear || (i == first && paintsWholeView(d, viewW_, viewH_))) {
      clearTo(col);
      if (counting_) stats_.shaded += clip ? static_cast<double>(clip->area()) : static_cast<double>(viewW_) * viewH_;
      continue;
    }
    switch (d.op) {
      case DrawOp::Clear:
        break;
      case DrawOp::Image: {
        const TImage* img = d.image.get();
        if (!img || img->width <= 0 || img->height <= 0 ||
            img->rgba.size() < static_cast<size_t>(img->width) * img->height * 4)
          break;
        // Larger than the driver can hold: drawing nothing beats a black box.
        if (img->width > maxTexture_ || img->height > maxTexture_) break;
        bool opaque = false, linear = false;
        GLuint tex = imageTexture(d.image, opaque, linear);
        // Texels that land on the game's pixels (unscaled, unturned, placed
        // on whole pixels up to a rounding error) are sampled as the
        // picture is scaled (render()); at 1x nearest gives each texel's own
        // value at a fraction of linear's cost. Others as the image asks.
        const bool onPixels = d.rotation == 0 && d.scaleX == 1 && d.scaleY == 1 &&
                              nearWhole(d.x - d.handleX) && nearWhole(d.y - d.handleY);
        use(tex, opaqueBlend(d.blend, opaque && col[3] == 255), PRIM_TRIANGLES, false,
            onPixels ? pictureLinear_ : linear);
        quad(xformOf(d), -d.handleX, -d.handleY, img->width - d.handleX, img->height - d.handleY, 0, 0, 1, 1, col);
        break;
      }
      case DrawOp::Rect: {
        use(white_, opaqueBlend(d.blend, col[3] == 255), PRIM_TRIANGLES);
        quad(xformOf(d), 0, 0, d.w, d.h, 0.5f, 0.5f, 0.5f, 0.5f, col);
        break;
      }
      case DrawOp::Line: {
        // A line along a row or a column between pixel centres lights the
        // pixels from its start up to, not including, its end; as a
        // one-pixel rectangle the same pixels cost a software rasteriser far
        // less than a line.
        const bool whole = d.x == std::floor(d.x) && d.y == std::floor(d.y) && d.w == std::floor(d.w) &&
                           d.h == std::floor(d.h);
        if (whole && (d.x == d.w || d.y == d.h)) {
          if (d.x == d.w && d.y == d.h) break;  // no length, no pixel
          use(white_, opaqueBlend(d.blend, col[3] == 255), PRIM_TRIANGLES);
          const float x0 = d.x < d.w ? d.x : d.w + 1, x1 = d.x < d.w ? d.w : d.x + 1;
          const float y0 = d.y < d.h ? d.y : d.h + 1, y1 = d.y < d.h ? d.h : d.y + 1;
          if (d.y == d.h)
            quad(Xform{0, 0, 1, 0, 1, 1}, x0, d.y, x1, d.y + 1, 0.5f, 0.5f, 0.5f, 0.5f, col);
          else
            quad(Xform{0, 0, 1, 0, 1, 1}, d.x, y0, d.x + 1, y1, 0.5f, 0.5f, 0.5f, 0.5f, col);
          break;
        }
        use(white_, opaqueBlend(d.blend, col[3] == 255), PRIM_LINES);
        // Pixel centres, so a line along a row lights exactly that row.
        Vertex a{d.x + 0.5f, d.y + 0.5f, 0.5f, 0.5f, col[0], col[1], col[2], col[3]};
        Vertex b{d.w + 0.5f, d.h + 0.5f, 0.5f, 0.5f, col[0], col[1], col[2], col[3]};
        // A line lights pixels within a pixel of its end points.
        const Vertex ab[2] = {a, b};
        place(ab, 2, Box{std::min(a.x, b.x) - 1, std::min(a.y, b.y) - 1, std::max(a.x, b.x) + 1,
                         std::max(a.y, b.y) + 1});
        break;
      }
      case DrawOp::Text:
        drawText(d, col);
        break;
    }
  }
  flush();
}

void GlRenderer::drawText(const DrawCmd& d, const uint8_t col[4]) {
  const TFont* f = d.font.get();
  if (!f || f->atlasW <= 0 || f->atlasH <= 0 ||
      f->atlas.size() < static_cast<size_t>(f->atlasW) * f->atlasH || d.text.empty())
    return;
  if (f->atlasW > maxTexture_ || f->atlasH > maxTexture_) return;  // as with images
  GLuint tex = fontTexture(d.font);
  const bool onPixels = d.rotation == 0 && d.scaleX == 1 && d.scaleY == 1;
  use(tex, d.blend, PRIM_TRIANGLES, true, onPixels ? pictureLinear_ : true);
  const Xform t = textXform(d);
  const float iw = 1.0f / f->atlasW, ih = 1.0f / f->atlasH;
  float pen = 0;
  for (unsigned char ch : d.text) {
    const Glyph& g = f->glyphs[ch];
    if (g.width > 0 && g.height > 0) {
      float x0 = pen + g.bearingX, y0 = static_cast<float>(f->ascender - g.bearingY);
      quad(t, x0, y0, x0 + g.width, y0 + g.height, g.atlasX * iw, g.atlasY * ih,
           (g.atlasX + g.width) * iw, (g.atlasY + g.height) * ih, col);
    }
    pen += g.advance;
  }
}

std::vector<uint8_t> GlRenderer::readBack(const View& v, int& width, int& height) {
  const int dw = v.drawW, dh = v.drawH;
  std::vector<uint8_t> up(static_cast<size_t>(dw) * dh * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, dw, dh, GL_RGBA, GL_UNSIGNED_BYTE, up.data());
  std::vector<uint8_t> out(up.size());
  const size_t stride = static_cast<size_t>(dw) * 4;
  for (int y = 0; y < dh; ++y)
    std::memcpy(&out[stride * y], &up[stride * (dh - 1 - y)], stride);
  width = dw;
  height = dh;
  return out;
}

void GlRenderer::clearBlack() {
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
}

}  // namespace media::sdl
