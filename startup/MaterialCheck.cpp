/*
 * Makes the engine compile and link a material's GPU programs at once and turns a failure into an
 * exception that carries the messages. checkMaterialDraws loads the material; if no technique is
 * supported, it compiles the failed programs again while an ErrorRecorder listens to the log.
 * Otherwise, on an OpenGL render system, it binds the programs of each pass of the best technique
 * that has both, and reads from GL whether they linked. checkInstancingPasses only inspects the
 * best technique, so it belongs after checkMaterialDraws, which loads the material and refuses one
 * without a supported technique.
 */
#include "MaterialCheck.h"

#include "GlProgramLinks.h"

#include <OgreException.h>
#include <OgreGpuProgram.h>
#include <OgreLogManager.h>
#include <OgreMaterial.h>
#include <OgrePass.h>
#include <OgreRenderSystem.h>
#include <OgreStringConverter.h>
#include <OgreTechnique.h>

#include <mutex>

namespace Kestrin
{
    using namespace Ogre;

    namespace
    {
        // The engine logs a compiler's or a loader's complaint as a critical message and goes on.
        // Its worker threads log too, hence the lock.
        class ErrorRecorder : public LogListener
        {
        public:
            // Registers with the default log for exactly the recorder's lifetime, so the
            // LogManager must exist before it and outlive it. Only messages logged in between are
            // recorded.
            ErrorRecorder() { LogManager::getSingleton().getDefaultLog()->addListener(this); }
            ~ErrorRecorder() override
            {
                LogManager::getSingleton().getDefaultLog()->removeListener(this);
            }

            void messageLogged(const String& message, LogMessageLevel level, bool, const String&,
                               bool&) override
            {
                // Takes no lock here: add does, and the mutex cannot be locked twice by one
                // thread.
                if (level >= LML_CRITICAL)
                    add(message);
            }

            String text() const
            {
                // Returns a copy made under the lock, so a worker thread that logs meanwhile
                // cannot change the string being read.
                std::lock_guard<std::mutex> guard(lock);
                return messages;
            }

            void add(const String& message)
            {
                std::lock_guard<std::mutex> guard(lock);
                // The newline goes in front, so the text can be appended straight to a sentence,
                // and adds nothing to it when no message came.
                messages += "\n" + message;
            }

        private:
            // Mutable so that text, which is const, can lock it.
            mutable std::mutex lock;
            String messages;
        };

        String describe(const MaterialPtr& material)
        {
            String text = "material " + material->getName();
            // Gives "material Cube (cube.material)" where an origin is known; without one the
            // parentheses are left out.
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
                        // The kept verdict has to be cleared before load, or the program would
                        // count as failed already and its messages would not come again.
                        program->resetCompileError();
                        try
                        {
                            program->load();
                        }
                        catch (const Exception& e)
                        {
                            // Catching here, inside the loops, lets the remaining programs be
                            // tried too, so that one report covers them all.
                            errors.add(e.getDescription());
                        }
                    }
        }

        // The GL render systems link a pass's programs only when they are first bound for
        // drawing, and a failed link leaves the fixed-function pipeline drawing, with nothing in
        // the log.
        GlProgramLinks bindInOpenGL(Pass* pass, RenderSystem* renderSystem)
        {
            // Both programs are bound before any parameters, as the link is of the pair and the
            // parameters belong to it.
            for (GpuProgramType type : {GPT_VERTEX_PROGRAM, GPT_FRAGMENT_PROGRAM})
                renderSystem->bindGpuProgram(pass->getGpuProgram(type)->_getBindingDelegate());
            for (GpuProgramType type : {GPT_VERTEX_PROGRAM, GPT_FRAGMENT_PROGRAM})
                renderSystem->bindGpuProgramParameters(type, pass->getGpuProgramParameters(type),
                                                       GPV_ALL);
            // Has to be read while the programs are still bound: the answer is about the program
            // in use at this moment. The result is kept in a local so that the unbinding can
            // follow.
            const GlProgramLinks links = readGlProgramLinks();
            for (GpuProgramType type : {GPT_VERTEX_PROGRAM, GPT_FRAGMENT_PROGRAM})
                renderSystem->unbindGpuProgram(type);
            return links;
        }
    }

    void checkMaterialDraws(const MaterialPtr& material, RenderSystem* renderSystem)
    {
        material->load();
        if (material->getSupportedTechniques().empty())
        {
            // The recorder starts only now, after load has logged its complaints, which is why the
            // failed programs are compiled again. It must exist before that call to hear the
            // messages.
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
        // One recorder spans all passes, so the exception also quotes critical messages logged
        // while earlier passes were bound.
        ErrorRecorder errors;
        const Technique::Passes& passes = material->getBestTechnique()->getPasses();
        for (size_t i = 0; i < passes.size(); ++i)
        {
            Pass* pass = passes[i];
            // A pass that lacks either program has no pair to link and is skipped;
            // checkInstancingPasses is the one that refuses it.
            if (!pass->hasVertexProgram() || !pass->hasFragmentProgram())
                continue;
            const GlProgramLinks links = bindInOpenGL(pass, renderSystem);
            if (links.programInUse)
                continue;
            // bindInOpenGL has unbound both programs by now, so the exception leaves neither
            // bound.
            OGRE_EXCEPT(Exception::ERR_INVALIDPARAMS,
                        describe(material) + ": the vertex program " +
                            pass->getVertexProgramName() + " and the fragment program " +
                            pass->getFragmentProgramName() + " of pass " +
                            StringConverter::toString(i) +
                            " do not link together:" + links.failedLinkMessages + errors.text(),
                        "checkMaterialDraws");
        }
    }

    void checkInstancingPasses(const MaterialPtr& material)
    {
        const Technique::Passes& passes = material->getBestTechnique()->getPasses();
        for (size_t i = 0; i < passes.size(); ++i)
        {
            // The vertex program is asked for first, so a pass with neither program is reported as
            // lacking that one. Passes are numbered from 0 in the message.
            const char* missing = !passes[i]->hasVertexProgram()     ? "vertex"
                                  : !passes[i]->hasFragmentProgram() ? "fragment"
                                                                     : nullptr;
            if (!missing)
                continue;
            OGRE_EXCEPT(Exception::ERR_INVALIDPARAMS,
                        describe(material) + ": pass " + StringConverter::toString(i) +
                            " has no " + missing +
                            " program, which hardware instancing needs; a program the script "
                            "names may not exist (see Ogre.log)",
                        "checkInstancingPasses");
        }
    }
}
