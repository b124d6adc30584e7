// The OpenGL 2.1 renderer of the real window: the shader entry points
// fetched through SDL, tiny GLSL 1.20 shaders (robust on software
// renderers as well as real drivers), textures cached per image and font,
// and batching.
//
// A frame arrives as the ordered list of draw commands. Commands that use
// the same texture, blend mode and primitive go into one vertex array and
// one draw call: consecutive ones, and a later one too when nothing drawn in
// between overlaps it (its order against what it does not touch changes no
// pixel). So a play frame of a few hundred images and a few thousand glyphs
// costs a handful of draw calls, and the editor's field of bricks, each with
// its capsule, does not switch textures for every brick. All transforms are
// done on the CPU while building the vertices.
#pragma once

#include <SDL.h>
#include <SDL_opengl.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "media/media.h"
#include "media/sdl/view.h"

namespace media::sdl {

// GL 2.0 entry points: shader functions are not part of the GL 1.1 ABI, so
// they are fetched through SDL once the context exists.
struct GlFuncs {
  PFNGLCREATESHADERPROC CreateShader = nullptr;
  PFNGLSHADERSOURCEPROC ShaderSource = nullptr;
  PFNGLCOMPILESHADERPROC CompileShader = nullptr;
  PFNGLGETSHADERIVPROC GetShaderiv = nullptr;
  PFNGLGETSHADERINFOLOGPROC GetShaderInfoLog = nullptr;
  PFNGLDELETESHADERPROC DeleteShader = nullptr;
  PFNGLCREATEPROGRAMPROC CreateProgram = nullptr;
  PFNGLATTACHSHADERPROC AttachShader = nullptr;
  PFNGLBINDATTRIBLOCATIONPROC BindAttribLocation = nullptr;
  PFNGLLINKPROGRAMPROC LinkProgram = nullptr;
  PFNGLGETPROGRAMIVPROC GetProgramiv = nullptr;
  PFNGLGETPROGRAMINFOLOGPROC GetProgramInfoLog = nullptr;
  PFNGLDELETEPROGRAMPROC DeleteProgram = nullptr;
  PFNGLUSEPROGRAMPROC UseProgram = nullptr;
  PFNGLGETUNIFORMLOCATIONPROC GetUniformLocation = nullptr;
  PFNGLUNIFORM1IPROC Uniform1i = nullptr;
  PFNGLUNIFORM2FPROC Uniform2f = nullptr;
  PFNGLENABLEVERTEXATTRIBARRAYPROC EnableVertexAttribArray = nullptr;
  PFNGLVERTEXATTRIBPOINTERPROC VertexAttribPointer = nullptr;
  PFNGLBINDBUFFERPROC BindBuffer = nullptr;
  // False when the driver lacks one of them.
  bool load();
};

// Lives inside one GL context, which must be current whenever it is used
// and still exist when it is destroyed.
class GlRenderer {
 public:
  GlRenderer() = default;
  ~GlRenderer();
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  // Sets up the shaders and state for a drawing of viewW x viewH; false
  // when the context cannot run them (no GLSL 1.20).
  bool init(int viewW, int viewH);
  // A rectangle of the drawable's pixels, top row first, x1 and y1 past
  // the end.
  struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    long long area() const { return empty() ? 0 : static_cast<long long>(x1 - x0) * (y1 - y0); }
    bool overlaps(const PixelRect& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
    PixelRect united(const PixelRect& o) const {
      return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
    }
    bool operator==(const PixelRect&) const = default;
  };
  // The pixels each command of the frame may touch through the view (empty
  // for one that draws nothing), with a pixel to spare around them.
  void extents(const std::vector<DrawCmd>& frame, const View& v, std::vector<PixelRect>& out) const;
  // The view's rectangle in the drawable.
  PixelRect viewRect(const View& v) const;
  // Whether some command paints the whole view opaque: then every pixel of
  // the frame is drawn from that command on, and the frame's part in a
  // rectangle can be drawn again alone.
  bool paintsOver(const std::vector<DrawCmd>& frame) const;
  // Draws a frame into the back buffer, placed by the view. With `damage`
  // (and the frame's extents), only inside those rectangles, drawing there
  // the commands that touch each; the rest of the back buffer is kept.
  void render(const std::vector<DrawCmd>& frame, const View& v, const std::vector<PixelRect>* damage = nullptr,
              const std::vector<PixelRect>* frameExtents = nullptr);
  // The back buffer as RGBA8, top row first (after render()).
  std::vector<uint8_t> readBack(const View& v, int& width, int& height);
  // Clears the back buffer to black (vertical-sync measuring).
  void clearBlack();
  // Drops the textures whose image or font has gone.
  void pruneTextures();

  // What the last render() asked of the rasteriser, counted only while
  // counting is on (the frame-cost benchmark): the pixels of every clear,
  // triangle and line it submitted, and its draw calls.
  struct Stats {
    double shaded = 0;
    int calls = 0;
  };
  void setCounting(bool on) { counting_ = on; }
  const Stats& stats() const { return stats_; }

 private:
  struct Texture {
    GLuint id = 0;
    std::weak_ptr<const void> owner;
    const void* ptr = nullptr;
    bool opaque = false;  // every texel's alpha is 255
    bool linear = false;  // filtered
  };
  enum Prim { PRIM_TRIANGLES, PRIM_LINES };
  struct Vertex {
    float x, y, u, v;
    uint8_t r, g, b, a;
  };
  // One quad: local rectangle (lx0,ly0)-(lx1,ly1) around the anchor, scaled,
  // rotated and moved to (ax, ay).
  struct Xform {
    float ax, ay, c, s, sx, sy;
    void apply(float lx, float ly, float& ox, float& oy) const {
      lx *= sx;
      ly *= sy;
      ox = ax + lx * c - ly * s;
      oy = ay + lx * s + ly * c;
    }
  };

  enum Shader {
    SHADER_TEXTURED, SHADER_FLAT, SHADER_MASK, SHADER_SHADE,
    SHADER_FONT, SHADER_FONT_MASK, SHADER_FONT_SHADE, SHADER_COUNT
  };
  GLuint compile(GLenum type, const char* src);
  // A program of the vertex shader and that kind's fragment shader.
  GLuint link(Shader which);
  // That kind's program, linked on first use; 0 when it cannot be linked.
  GLuint program(Shader which);
  Shader shaderFor(GLuint tex, int blend, bool font) const;
  GLuint uploadTexture(const uint8_t* pixels, int w, int h, bool linear, GLenum format = GL_RGBA);
  // Cached by uid; an entry whose owner has gone (or whose uid now names a
  // different object) is replaced.
  template <class T>
  Texture* findTexture(const std::shared_ptr<T>& obj, uint64_t uid);
  template <class T>
  GLuint storeTexture(const std::shared_ptr<T>& obj, uint64_t uid, GLuint id, bool linear, bool opaque = false);
  // The image's texture; `opaque` tells whether it has no transparent
  // texel, `linear` whether it is filtered.
  GLuint imageTexture(const std::shared_ptr<const TImage>& img, bool& opaque, bool& linear);
  GLuint fontTexture(const FontPtr& f);
  // What the pixels of a draw call depend on besides its vertices.
  struct BatchKey {
    GLuint tex = 0;
    int blend = BLEND_ALPHA;
    Prim prim = PRIM_TRIANGLES;
    bool font = false;
    // Sampled with linear filtering (else nearest).
    bool linear = false;
    bool operator==(const BatchKey&) const = default;
  };
  struct Box {
    float x0, y0, x1, y1;
    bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
  };
  struct Batch {
    BatchKey key;
    std::vector<Vertex> verts;
    std::vector<Box> boxes;  // of each primitive group placed in it
    Box bounds{0, 0, 0, 0};
  };
  // Draws the open batches in order and closes them; while recording, keeps
  // them as steps of the rectangle being drawn instead.
  void flush();
  // A clear of the scissor's pixels to that colour, or its step.
  void clearTo(const uint8_t col[4]);
  // One draw call or clear of one damage rectangle, recorded to be drawn
  // later together with those of the other rectangles.
  struct Step {
    bool clear = false;
    uint8_t rgb[3] = {};
    Batch batch;
  };
  Step& newStep();
  // Draws the recorded steps of the rectangles `clips` (apart from each
  // other), each under its scissor, and forgets them.
  void drawSteps(const std::vector<PixelRect>& clips, int drawH);
  void drawBatch(const Batch& b);
  void applyBlend(int blend);
  void use(GLuint tex, int blend, Prim prim, bool font = false, bool linear = false);
  // Puts n vertices (one quad's triangles or one line) covering `box` into
  // the latest open batch of the current key that nothing after it
  // overlaps, or into a new one.
  void place(const Vertex* v, int n, Box box);
  static Xform xformOf(const DrawCmd& d);
  // The bounds of a local rectangle after the transform.
  static Box boundsOf(const Xform& t, float lx0, float ly0, float lx1, float ly1);
  // Where a text's glyphs start: on whole pixels when unscaled.
  static Xform textXform(const DrawCmd& d);
  // The view-space bounds of what the command draws; false when it draws nothing.
  bool drawnBox(const DrawCmd& d, Box& out) const;
  // Draws frame[first..] inside the scissor set now, skipping the commands
  // whose extents miss `clip` (when given).
  void drawCommands(const std::vector<DrawCmd>& frame, size_t first, const PixelRect* clip,
                    const std::vector<PixelRect>* frameExtents);
  void quad(const Xform& t, float lx0, float ly0, float lx1, float ly1, float u0, float v0, float u1,
            float v1, const uint8_t col[4]);
  void drawText(const DrawCmd& d, const uint8_t col[4]);

  int viewW_ = 800, viewH_ = 600;
  GlFuncs gl_;
  GLuint vertexShader_ = 0;
  GLuint programs_[SHADER_COUNT] = {};  // by Shader
  bool linkFailed_[SHADER_COUNT] = {};
  GLuint usedProgram_ = 0, white_ = 0;
  GLint maxTexture_ = 2048;
  std::unordered_map<uint64_t, Texture> textures_;
  std::vector<Batch> batches_;  // open ones first; the rest are kept for their memory
  size_t openBatches_ = 0;
  BatchKey key_;                // of the command being drawn
  GLuint boundTex_ = 0;
  std::unordered_map<GLuint, bool> filtering_;  // the filter each texture is set to now
  int appliedBlend_ = 0;
  bool pictureLinear_ = false;  // the filter of what lies on the game's pixels (render())
  bool counting_ = false;
  Stats stats_;
  // The damage rectangles of the frame and their recorded steps.
  std::vector<PixelRect> clips_;
  bool recording_ = false;
  std::vector<Step> steps_;  // the first stepCount_ are this frame's; the rest keep their memory
  size_t stepCount_ = 0;
  // Where each rectangle's steps start, and its next step while drawing.
  std::vector<size_t> rectStart_, stepHeads_;
};

}  // namespace media::sdl
