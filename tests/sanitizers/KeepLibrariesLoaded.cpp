// Linked into every sanitized executable: a library the engine or the GL driver unloads stays
// mapped, so that LeakSanitizer at exit still scans its globals and can name its frames.
#include <dlfcn.h>

extern "C" int dlclose(void*) noexcept
{
    return 0;
}
