#include "rawgl/SdlGlWindow.h"

#include "rawgl/KeyboardFocus.h"

#include <SDL2/SDL.h>

#include <stdexcept>
#include <string>

SdlGlWindow::Video::Video()
{
    // SDL's own handlers turn SIGINT and SIGTERM into a quit event that only a drawn frame
    // reads; with the default actions a signal ends the program wherever it is.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        throw std::runtime_error(std::string("SDL cannot start its video: ") + SDL_GetError());
}

SdlGlWindow::Video::~Video()
{
    SDL_Quit();
}

namespace
{
    SDL_Window* openGlWindow(const char* title, int width, int height)
    {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_Window* window = createWindowGivingFocusBack(title, width, height, SDL_WINDOW_OPENGL);
        if (!window)
            throw std::runtime_error(std::string("SDL cannot make the window: ") + SDL_GetError());
        return window;
    }
}

SdlGlWindow::SdlGlWindow(const char* title, int width, int height)
    : shown(openGlWindow(title, width, height), SDL_DestroyWindow),
      context(SDL_GL_CreateContext(shown.get()), SDL_GL_DeleteContext)
{
    if (!context)
        throw std::runtime_error(std::string("no OpenGL 3.2 core context: ") + SDL_GetError());
}
