// The OpenGL 3.3 core functions the renderer draws through, gathered in one table (`Gl`): the
// "GL context object" of a context. The table is filled from a get-proc-address function while
// its context is current, and every function must be found; a missing one raises
// std::runtime_error naming it.
#pragma once

// glcorearb.h pulls in <windows.h> on Windows only to learn the calling convention; naming it here
// keeps portable code free of that header (on x64 the convention is the only one there is).
#if defined(_WIN32) && !defined(APIENTRY)
#define APIENTRY __stdcall
#define LUMIVANE_OWN_APIENTRY
#endif
#include <GL/glcorearb.h>
#ifdef LUMIVANE_OWN_APIENTRY
#undef APIENTRY
#undef APIENTRYP
#undef LUMIVANE_OWN_APIENTRY
#endif

namespace lumivane {

// Each entry: the function's pointer type and its name without the "gl" prefix.
#define LUMIVANE_GL_FUNCTIONS(X)                                 \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                     \
    X(PFNGLATTACHSHADERPROC, AttachShader)                       \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                           \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                 \
    X(PFNGLBINDTEXTUREPROC, BindTexture)                         \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                 \
    X(PFNGLBUFFERDATAPROC, BufferData)                           \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)   \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                     \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                     \
    X(PFNGLCREATESHADERPROC, CreateShader)                       \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                     \
    X(PFNGLDELETESHADERPROC, DeleteShader)                       \
    X(PFNGLDETACHSHADERPROC, DetachShader)                       \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                           \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray) \
    X(PFNGLFINISHPROC, Finish)                                   \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)       \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                           \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                 \
    X(PFNGLGENTEXTURESPROC, GenTextures)                         \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                 \
    X(PFNGLGETATTRIBLOCATIONPROC, GetAttribLocation)             \
    X(PFNGLGETERRORPROC, GetError)                               \
    X(PFNGLGETINTEGERVPROC, GetIntegerv)                         \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)             \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                       \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)               \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                         \
    X(PFNGLGETSTRINGPROC, GetString)                             \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)           \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                         \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                         \
    X(PFNGLREADPIXELSPROC, ReadPixels)                           \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                       \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D)                           \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri)                     \
    X(PFNGLUNIFORM1FPROC, Uniform1f)                             \
    X(PFNGLUNIFORM1FVPROC, Uniform1fv)                           \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                             \
    X(PFNGLUNIFORM2FPROC, Uniform2f)                             \
    X(PFNGLUNIFORM3FVPROC, Uniform3fv)                           \
    X(PFNGLUNIFORM4FVPROC, Uniform4fv)                           \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                           \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)         \
    X(PFNGLVIEWPORTPROC, Viewport)

// What a get-proc-address function returns: any function, to be cast to its real type.
using GlProc = void (*)();
// Looks up a GL function ("glViewport") of the context current on the calling thread; null when
// there is none. GLFW's glfwGetProcAddress has this shape.
using GlLoader = GlProc (*)(const char* name);

struct Gl {
#define LUMIVANE_GL_MEMBER(type, name) type name = nullptr;
    LUMIVANE_GL_FUNCTIONS(LUMIVANE_GL_MEMBER)
#undef LUMIVANE_GL_MEMBER

    Gl() = default;  // every function null
    explicit Gl(GlLoader load);
};

}  // namespace lumivane
