// raw-gl's window: SDL's video, the window and its OpenGL 3.2 core context, made in that order and
// let go in the reverse one however the run ends. GL objects made after it are deleted while
// their context is still current; the window goes, and the keyboard focus with it, before SDL quits.
#pragma once

#include <SDL2/SDL_video.h>

#include <memory>

class SdlGlWindow
{
public:
    // Throws, with SDL's reason, unless SDL's video starts and the window and a context are made.
    SdlGlWindow(const char* title, int width, int height);

    SDL_Window* window() const { return shown.get(); }

private:
    // SDL_Init's video, and SDL_Quit.
    class Video
    {
    public:
        Video();
        ~Video();
        Video(const Video&) = delete;
        Video& operator=(const Video&) = delete;
    };

    Video video;
    std::unique_ptr<SDL_Window, decltype(&SDL_DestroyWindow)> shown;
    std::unique_ptr<void, decltype(&SDL_GL_DeleteContext)> context;
};
