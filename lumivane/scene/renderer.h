// Draws frames of a scene in two passes on a caller's OpenGL 3.3 context: the looks at reduced
// size into a half-float scene texture, then the finish pass at full size into the target. A
// program that does not compile or link (with the driver's log), a uniform the renderer needs
// that the program lacks, or a framebuffer that is not complete raises std::runtime_error from
// the constructor. The context must be current on the calling thread for every call; the
// renderer's GL objects live as long as the context.
#pragma once

#include <optional>
#include <string_view>

#include "lumivane/scene/gl.h"
#include "lumivane/scene/scene_params.h"
#include "lumivane/scene/shader_programs.h"

namespace lumivane {

// The sources a renderer compiles: its own programs unless a benchmark or test swaps them.
struct ProgramSources {
    std::string_view vs = VS;
    std::string_view scene_fs = SCENE_FS;
    std::string_view finish_fs = FINISH_FS;
};

class Renderer {
  public:
    // `ctx` is the table of the current context; the scene texture is max(16, int(w * scale))
    // by max(16, int(h * scale)).
    Renderer(const Gl& ctx, int w, int h, double scale = 0.5, const ProgramSources& sources = {});

    // Writes the scene's uniforms into both programs; nothing is compiled again.
    void set_scene(const SceneParams& params);

    // One frame at `t` seconds into `target`, a framebuffer of w x h (0: the context's default
    // framebuffer), which stays bound with a (0, 0, w, h) viewport. Neither swaps nor reads back.
    void draw(double t, GLuint target = 0);

    int w() const { return w_; }
    int h() const { return h_; }
    int sw() const { return sw_; }
    int sh() const { return sh_; }
    GLuint fbo() const { return fbo_; }  // the scene texture's framebuffer
    const std::optional<SceneParams>& params() const { return params_; }

  private:
    // Uniform locations; -1 for one the program does not use.
    struct SceneUniforms {
        GLint res, t, fam, p, c, ra, na, rb, nb;
    };
    struct FinishUniforms {
        GLint scene, res, grain, vig, blur;
    };

    GLuint make_vertex_array(GLuint program, GLuint quad) const;

    Gl ctx_;
    int w_, h_, sw_, sh_;
    GLuint scene_ = 0, finish_ = 0;
    GLuint scene_vertices_ = 0, finish_vertices_ = 0;
    GLuint tex_ = 0, fbo_ = 0;
    SceneUniforms su_{};
    FinishUniforms fu_{};
    std::optional<SceneParams> params_;
};

}  // namespace lumivane
