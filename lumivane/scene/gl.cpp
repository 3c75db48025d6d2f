/*
 * Fills each function pointer of the table by name through the given loader and raises at the
 * first one it cannot find.
 */
#include "lumivane/scene/gl.h"

#include <stdexcept>
#include <string>

namespace lumivane {

Gl::Gl(GlLoader load) {
#define LUMIVANE_GL_LOAD(type, name)                 \
    name = reinterpret_cast<type>(load("gl" #name)); \
    if (!name)                                       \
        throw std::runtime_error("OpenGL function gl" #name " is missing in this context");
    LUMIVANE_GL_FUNCTIONS(LUMIVANE_GL_LOAD)
#undef LUMIVANE_GL_LOAD
}

}  // namespace lumivane
