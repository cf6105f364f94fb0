// Preloaded into a program to play a file system that cannot publish a file the usual ways, or a
// second writer that takes a name first. Set in the environment:
//   KESTRIN_REFUSE_LINK=EPERM         link() fails with that error (EPERM, ENOTSUP, ENOSYS, EIO)
//   KESTRIN_REFUSE_RENAMEAT2=EINVAL   renameat2() fails with that error (EINVAL, ENOSYS, ENOTSUP)
//   KESTRIN_TAKE_FIRST_NAME=TEXT      the first link or rename of any kind finds its new name
//                                     already made, holding TEXT
//   KESTRIN_FILL_DISK_ON_REFUSAL=N    once renameat2() is refused, files cannot grow beyond N
//                                     bytes, as on a disk that filled meanwhile
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
    int errorNamed(const char* variable)
    {
        const char* name = std::getenv(variable);
        if (!name)
            return 0;
        static const struct
        {
            const char* name;
            int error;
        } errors[] = {{"EPERM", EPERM},   {"ENOTSUP", ENOTSUP}, {"ENOSYS", ENOSYS},
                      {"EINVAL", EINVAL}, {"EXDEV", EXDEV},     {"EIO", EIO}};
        for (const auto& known : errors)
            if (std::strcmp(name, known.name) == 0)
                return known.error;
        std::fprintf(stderr, "RefusedPublishing: unknown error %s=%s\n", variable, name);
        std::abort();
    }

    void takeFirstName(const char* name)
    {
        static bool taken = false;
        const char* text = std::getenv("KESTRIN_TAKE_FIRST_NAME");
        if (taken || !text)
            return;
        taken = true;
        const int descriptor = open(name, O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (descriptor < 0 || write(descriptor, text, std::strlen(text)) < 0 || close(descriptor) != 0)
            std::abort();
    }

    void fillDisk()
    {
        const char* bytes = std::getenv("KESTRIN_FILL_DISK_ON_REFUSAL");
        if (!bytes)
            return;
        // The program catches SIGXFSZ, so that a write past the limit fails with EFBIG.
        const rlim_t limit = std::strtoull(bytes, nullptr, 10);
        const rlimit full{limit, limit};
        setrlimit(RLIMIT_FSIZE, &full);
    }

    template <typename Function> Function next(const char* name)
    {
        return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    }
}

extern "C" int link(const char* from, const char* to)
{
    takeFirstName(to);
    if (const int error = errorNamed("KESTRIN_REFUSE_LINK"))
    {
        errno = error;
        return -1;
    }
    return next<int (*)(const char*, const char*)>("link")(from, to);
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned int flags)
{
    takeFirstName(to);
    if (const int error = errorNamed("KESTRIN_REFUSE_RENAMEAT2"))
    {
        fillDisk();
        errno = error;
        return -1;
    }
    return next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2")(
        fromFolder, from, toFolder, to, flags);
}

extern "C" int rename(const char* from, const char* to)
{
    takeFirstName(to);
    return next<int (*)(const char*, const char*)>("rename")(from, to);
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    takeFirstName(to);
    return next<int (*)(int, const char*, int, const char*)>("renameat")(fromFolder, from, toFolder,
                                                                         to);
}
