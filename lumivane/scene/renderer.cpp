/*
 * Builds the two GL programs, one shared full-screen quad, a reduced-size half-float scene texture
 * and its framebuffer. Each frame is then drawn as two quads: the scene program renders into that
 * texture at sw x sh, and the finish program samples it onto the target at w x h. The constructor
 * finds every uniform location once. set_scene writes the per-scene values, which persist in each
 * program's state, so draw only sets the time and the bindings. Every call goes through the
 * renderer's own copy of the Gl table and needs its context current.
 */
#include "lumivane/scene/renderer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace lumivane {

namespace {

// The full-screen quad as a triangle strip: (-1, -1), (1, -1), (-1, 1), (1, 1).
constexpr float QUAD[8] = {-1, -1, 1, -1, -1, 1, 1, 1};

// Formats a GL enum as at least four hex digits, so 255 is written 0x00ff.
std::string hex(GLenum value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(value));
    return text;
}

// Raises with the driver's log when a shader did not compile or a program did not link, after
// deleting it; `get_iv`, `get_log` and `remove` are that kind of object's functions.
template <class GetIv, class GetLog, class Remove>
void check(GLuint object, GLenum status, GetIv get_iv, GetLog get_log, Remove remove,
           const std::string& failure) {
    // Defaults to failure, so a status that was never written counts as an error.
    GLint ok = GL_FALSE;
    get_iv(object, status, &ok);
    if (ok)
        return;
    GLint length = 0;
    get_iv(object, GL_INFO_LOG_LENGTH, &length);
    // The reported length counts the terminating null. At least one byte keeps data() writable for
    // an empty log, and c_str() stops at the first null so the padding never reaches the message.
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    get_log(object, static_cast<GLsizei>(log.size()), nullptr, log.data());
    // The failed object is deleted before raising, so callers clean up only the other objects they
    // made.
    remove(object);
    throw std::runtime_error(failure + ": " + log.c_str());
}

GLuint compile(const Gl& gl, GLenum kind, std::string_view source, const std::string& what) {
    const GLuint shader = gl.CreateShader(kind);
    if (!shader)
        throw std::runtime_error("cannot make a shader for the " + what);
    const char* text = source.data();
    // The explicit length lets the source be a string_view with no terminating null.
    const GLint length = static_cast<GLint>(source.size());
    gl.ShaderSource(shader, 1, &text, &length);
    gl.CompileShader(shader);
    check(shader, GL_COMPILE_STATUS, gl.GetShaderiv, gl.GetShaderInfoLog, gl.DeleteShader,
          "the " + what + " does not compile");
    return shader;
}

GLuint link(const Gl& gl, GLuint vs, GLuint fs, const std::string& what) {
    const GLuint program = gl.CreateProgram();
    if (!program)
        throw std::runtime_error("cannot make the " + what);
    gl.AttachShader(program, vs);
    gl.AttachShader(program, fs);
    gl.LinkProgram(program);
    // Detaching after the link keeps the linked program intact and lets the caller delete both
    // shaders right away.
    gl.DetachShader(program, vs);
    gl.DetachShader(program, fs);
    check(program, GL_LINK_STATUS, gl.GetProgramiv, gl.GetProgramInfoLog, gl.DeleteProgram,
          "the " + what + " does not link");
    return program;
}

// Compiles and links one program from its two stages; the shader objects go once linked.
GLuint build_program(const Gl& gl, std::string_view vs, std::string_view fs,
                     const std::string& what) {
    const GLuint vertex = compile(gl, GL_VERTEX_SHADER, vs, what + "'s vertex stage");
    // If the fragment stage fails to compile, check has already deleted it and fragment is still
    // 0. If the link fails, check has deleted the program and both shaders are deleted in the
    // handler below.
    GLuint fragment = 0;
    try {
        fragment = compile(gl, GL_FRAGMENT_SHADER, fs, what);
        const GLuint program = link(gl, vertex, fragment, what);
        gl.DeleteShader(vertex);
        gl.DeleteShader(fragment);
        return program;
    } catch (...) {
        gl.DeleteShader(vertex);
        if (fragment)
            gl.DeleteShader(fragment);
        throw;
    }
}

// Returns -1 when the program has no active uniform of that name; the writers skip such a
// location.
GLint optional_uniform(const Gl& gl, GLuint program, const char* name) {
    return gl.GetUniformLocation(program, name);
}

GLint required_uniform(const Gl& gl, GLuint program, const char* name, const char* what) {
    const GLint location = gl.GetUniformLocation(program, name);
    if (location < 0)
        throw std::runtime_error(std::string("the ") + what + " has no active uniform " + name);
    return location;
}

// Converts each double to float for the glUniform*v calls, which take float arrays.
template <std::size_t N>
std::array<float, N> narrow(const std::array<double, N>& values) {
    std::array<float, N> out;
    std::transform(values.begin(), values.end(), out.begin(),
                   [](double v) { return static_cast<float>(v); });
    return out;
}

}  // namespace

// The scene size truncates and then floors at 16: w = 1920 at scale 0.5 gives 960, and w = 20
// gives 10, which becomes 16.
Renderer::Renderer(const Gl& ctx, int w, int h, double scale, const ProgramSources& sources)
    : ctx_(ctx),
      w_(w),
      h_(h),
      sw_(std::max(16, static_cast<int>(w * scale))),
      sh_(std::max(16, static_cast<int>(h * scale))) {
    const Gl& gl = ctx_;

    // One vertex buffer holds the quad for both programs. Its name is kept in no member; each
    // vertex array records it when its attribute pointer is set.
    GLuint quad = 0;
    gl.GenBuffers(1, &quad);
    if (!quad)
        throw std::runtime_error("cannot make the quad's vertex buffer");
    gl.BindBuffer(GL_ARRAY_BUFFER, quad);
    gl.BufferData(GL_ARRAY_BUFFER, sizeof QUAD, QUAD, GL_STATIC_DRAW);

    scene_ = build_program(gl, sources.vs, sources.scene_fs, "scene program");
    finish_ = build_program(gl, sources.vs, sources.finish_fs, "finish program");

    // Each program gets its own vertex array, because the location of a_pos may differ between the
    // two programs.
    scene_vertices_ = make_vertex_array(scene_, quad);
    finish_vertices_ = make_vertex_array(finish_, quad);

    gl.GenTextures(1, &tex_);
    if (!tex_)
        throw std::runtime_error("cannot make the scene texture");
    gl.BindTexture(GL_TEXTURE_2D, tex_);
    // Null data allocates the half-float storage without uploading anything. Linear filtering lets
    // the full-size finish pass interpolate the smaller texture, and clamping stops edge samples
    // from wrapping to the opposite side.
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, sw_, sh_, 0, GL_RGBA, GL_FLOAT, nullptr);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    gl.GenFramebuffers(1, &fbo_);
    if (!fbo_)
        throw std::runtime_error("cannot make the scene framebuffer");
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo_);
    // The texture is the only colour attachment, and this framebuffer stays bound when the
    // constructor returns.
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex_, 0);
    if (const GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
        status != GL_FRAMEBUFFER_COMPLETE)
        throw std::runtime_error("the scene framebuffer of " + std::to_string(sw_) + "x" +
                                 std::to_string(sh_) + " is not complete: status " + hex(status));

    // Every uniform that set_scene writes without asking must be there; the rest are looked up
    // once here and written only when the program uses them.
    const char* scene = "scene program";
    const char* finish = "finish program";
    su_.res = required_uniform(gl, scene_, "u_res", scene);
    su_.t = optional_uniform(gl, scene_, "u_t");
    su_.fam = required_uniform(gl, scene_, "u_fam", scene);
    su_.p = required_uniform(gl, scene_, "u_p", scene);
    su_.c = optional_uniform(gl, scene_, "u_c");
    su_.ra = required_uniform(gl, scene_, "u_ra", scene);
    su_.na = required_uniform(gl, scene_, "u_na", scene);
    su_.rb = optional_uniform(gl, scene_, "u_rb");
    su_.nb = optional_uniform(gl, scene_, "u_nb");
    fu_.scene = required_uniform(gl, finish_, "u_scene", finish);
    fu_.res = required_uniform(gl, finish_, "u_res", finish);
    fu_.grain = required_uniform(gl, finish_, "u_grain", finish);
    fu_.vig = required_uniform(gl, finish_, "u_vig", finish);
    fu_.blur = required_uniform(gl, finish_, "u_blur", finish);
}

// Leaves the new vertex array and the quad buffer bound. The attribute reads two floats per
// vertex, 8 bytes apart, from offset 0 of the buffer bound when VertexAttribPointer runs.
GLuint Renderer::make_vertex_array(GLuint program, GLuint quad) const {
    const Gl& gl = ctx_;
    GLuint array = 0;
    gl.GenVertexArrays(1, &array);
    if (!array)
        throw std::runtime_error("cannot make a vertex array");
    const GLint position = gl.GetAttribLocation(program, "a_pos");
    if (position < 0)
        throw std::runtime_error("a program has no active attribute a_pos");
    gl.BindVertexArray(array);
    gl.BindBuffer(GL_ARRAY_BUFFER, quad);
    gl.EnableVertexAttribArray(static_cast<GLuint>(position));
    gl.VertexAttribPointer(static_cast<GLuint>(position), 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float),
                           nullptr);
    return array;
}

void Renderer::set_scene(const SceneParams& params) {
    const Gl& gl = ctx_;
    // params() returns this copy. Uniforms are per-program state, so each group is written after
    // binding its program, and finish_ is left in use.
    params_ = params;

    gl.UseProgram(scene_);
    gl.Uniform1i(su_.fam, params.fam);
    gl.Uniform1fv(su_.p, 40, narrow(params.p).data());
    if (su_.c >= 0) {
        std::array<float, 24> c;
        // The 8 RGB colours are flattened row by row, so colour i, channel j lands at 3i + j; for
        // example, colour 2's green is c[7].
        for (std::size_t i = 0; i < 8; ++i)
            for (std::size_t j = 0; j < 3; ++j)
                c[3 * i + j] = static_cast<float>(params.c[i][j]);
        gl.Uniform3fv(su_.c, 8, c.data());
    }
    // The ramp is 8 vec4s of r, g, b and position, and na gives how many are filled.
    gl.Uniform4fv(su_.ra, 8, narrow(params.ra).data());
    gl.Uniform1i(su_.na, params.na);
    if (su_.rb >= 0) {
        gl.Uniform4fv(su_.rb, 8, narrow(params.rb).data());
        gl.Uniform1i(su_.nb, params.nb);
    }
    // The scene pass gets the reduced texture size and the finish pass gets the full output size.
    gl.Uniform2f(su_.res, static_cast<float>(sw_), static_cast<float>(sh_));

    gl.UseProgram(finish_);
    gl.Uniform1f(fu_.grain, static_cast<float>(params.grain));
    gl.Uniform1f(fu_.vig, static_cast<float>(params.vig));
    gl.Uniform1f(fu_.blur, static_cast<float>(params.blur));
    gl.Uniform2f(fu_.res, static_cast<float>(w_), static_cast<float>(h_));
}

void Renderer::draw(double t, GLuint target) {
    const Gl& gl = ctx_;

    // The time is the only uniform written per frame; the others persist from set_scene.
    gl.UseProgram(scene_);
    if (su_.t >= 0)
        gl.Uniform1f(su_.t, static_cast<float>(t));
    // Pass one fills the scene texture at the texture's own size.
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo_);
    gl.Viewport(0, 0, sw_, sh_);
    gl.BindVertexArray(scene_vertices_);
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);

    // Pass two binds the target before sampling the texture on unit 0. The target, the finish
    // program and its vertex array stay bound afterwards.
    gl.BindFramebuffer(GL_FRAMEBUFFER, target);
    gl.Viewport(0, 0, w_, h_);
    gl.UseProgram(finish_);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, tex_);
    gl.Uniform1i(fu_.scene, 0);
    gl.BindVertexArray(finish_vertices_);
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

}  // namespace lumivane
