/*
 * Asks the current GL context whether a program is in use and gathers the logs of failed links by
 * probing program names in turn.
 */
#include "GlProgramLinks.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

namespace
{
    // Program names are small numbers handed out from 1, so a short search finds every one the
    // driver still holds.
    std::string failedLinkMessages()
    {
        const GLuint searched = 1024;
        std::string messages;
        for (GLuint name = 1; name <= searched; ++name)
        {
            GLint linked = GL_TRUE, length = 0;
            if (!glIsProgram(name))
                continue;
            glGetProgramiv(name, GL_LINK_STATUS, &linked);
            glGetProgramiv(name, GL_INFO_LOG_LENGTH, &length);
            // The length counts the terminating null, so 1 means an empty log.
            if (linked || length <= 1)
                continue;
            std::string log(size_t(length), '\0');
            GLsizei written = 0;
            glGetProgramInfoLog(name, length, &written, &log[0]);
            // The written count leaves out the null, so this trims it from the string.
            log.resize(size_t(written));
            messages += "\n" + log;
        }
        return messages;
    }
}

GlProgramLinks readGlProgramLinks()
{
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    return {program != 0, failedLinkMessages()};
}
