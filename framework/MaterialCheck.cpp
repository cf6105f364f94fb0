#include "MaterialCheck.h"

#include <OgreException.h>
#include <OgreGpuProgram.h>
#include <OgreLogManager.h>
#include <OgreMaterial.h>
#include <OgrePass.h>
#include <OgreRenderSystem.h>
#include <OgreStringConverter.h>
#include <OgreTechnique.h>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

#include <mutex>

namespace Ogre
{
    namespace
    {
        // The engine logs a compiler's or a loader's complaint as a critical message and goes on.
        // Its worker threads log too, hence the lock.
        class ErrorRecorder : public LogListener
        {
        public:
            ErrorRecorder() { LogManager::getSingleton().getDefaultLog()->addListener(this); }
            ~ErrorRecorder() override
            {
                LogManager::getSingleton().getDefaultLog()->removeListener(this);
            }

            void messageLogged(const String& message, LogMessageLevel level, bool, const String&,
                               bool&) override
            {
                if (level >= LML_CRITICAL)
                    add(message);
            }

            String text() const
            {
                std::lock_guard<std::mutex> guard(lock);
                return messages;
            }

            void add(const String& message)
            {
                std::lock_guard<std::mutex> guard(lock);
                messages += "\n" + message;
            }

        private:
            mutable std::mutex lock;
            String messages;
        };

        String describe(const MaterialPtr& material)
        {
            String text = "material " + material->getName();
            if (!material->getOrigin().empty())
                text += " (" + material->getOrigin() + ")";
            return text;
        }

        // The engine compiles a program once and keeps only the verdict; compiling it again
        // brings the compiler's messages back into the log. A missing source file is thrown
        // instead of logged.
        void recompileFailedPrograms(const MaterialPtr& material, ErrorRecorder& errors)
        {
            for (Technique* technique : material->getTechniques())
                for (Pass* pass : technique->getPasses())
                    for (int type = 0; type < GPT_COUNT; ++type)
                    {
                        if (!pass->hasGpuProgram(GpuProgramType(type)))
                            continue;
                        const GpuProgramPtr& program = pass->getGpuProgram(GpuProgramType(type));
                        if (!program->hasCompileError())
                            continue;
                        program->resetCompileError();
                        try
                        {
                            program->load();
                        }
                        catch (const Exception& e)
                        {
                            errors.add(e.getDescription());
                        }
                    }
        }

        // The GL render systems link a pass's programs only when they are first bound for
        // drawing, and a failed link leaves the fixed-function pipeline drawing, with nothing in
        // the log; GL itself then has no program in use.
        bool linksInOpenGL(Pass* pass, RenderSystem* renderSystem)
        {
            for (GpuProgramType type : {GPT_VERTEX_PROGRAM, GPT_FRAGMENT_PROGRAM})
                renderSystem->bindGpuProgram(pass->getGpuProgram(type)->_getBindingDelegate());
            for (GpuProgramType type : {GPT_VERTEX_PROGRAM, GPT_FRAGMENT_PROGRAM})
                renderSystem->bindGpuProgramParameters(type, pass->getGpuProgramParameters(type),
                                                       GPV_ALL);
            GLint program = 0;
            glGetIntegerv(GL_CURRENT_PROGRAM, &program);
            for (GpuProgramType type : {GPT_VERTEX_PROGRAM, GPT_FRAGMENT_PROGRAM})
                renderSystem->unbindGpuProgram(type);
            return program != 0;
        }

        // The render system keeps its program objects to itself; the driver still holds the
        // failed one and its linker's messages. Program names are small numbers handed out
        // from 1, so a short search finds it.
        String linkerMessages()
        {
            const GLuint searched = 1024;
            String messages;
            for (GLuint name = 1; name <= searched; ++name)
            {
                GLint linked = GL_TRUE, length = 0;
                if (!glIsProgram(name))
                    continue;
                glGetProgramiv(name, GL_LINK_STATUS, &linked);
                glGetProgramiv(name, GL_INFO_LOG_LENGTH, &length);
                if (linked || length <= 1)
                    continue;
                String log(size_t(length), '\0');
                GLsizei written = 0;
                glGetProgramInfoLog(name, length, &written, &log[0]);
                log.resize(size_t(written));
                messages += "\n" + log;
            }
            return messages;
        }
    }

    void checkMaterialDraws(const MaterialPtr& material, RenderSystem* renderSystem)
    {
        material->load();
        if (material->getSupportedTechniques().empty())
        {
            ErrorRecorder errors;
            recompileFailedPrograms(material, errors);
            OGRE_EXCEPT(Exception::ERR_INVALIDPARAMS,
                        describe(material) + " has no technique this render system can draw:\n" +
                            material->getUnsupportedTechniquesExplanation() + errors.text(),
                        "checkMaterialDraws");
        }

        // Only GL's own state tells a failed link; elsewhere the first frame has to.
        if (renderSystem->getName().find("OpenGL") == String::npos)
            return;
        ErrorRecorder errors;
        const Technique::Passes& passes = material->getBestTechnique()->getPasses();
        for (size_t i = 0; i < passes.size(); ++i)
        {
            Pass* pass = passes[i];
            if (!pass->hasVertexProgram() || !pass->hasFragmentProgram() ||
                linksInOpenGL(pass, renderSystem))
                continue;
            OGRE_EXCEPT(Exception::ERR_INVALIDPARAMS,
                        describe(material) + ": the vertex program " +
                            pass->getVertexProgramName() + " and the fragment program " +
                            pass->getFragmentProgramName() + " of pass " +
                            StringConverter::toString(i) +
                            " do not link together:" + linkerMessages() + errors.text(),
                        "checkMaterialDraws");
        }
    }
}
