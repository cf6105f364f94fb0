// A library with an engine plug-in's start function and no stop function: it starts, but the root
// would call its missing dllStopPlugin when it unloads its plug-ins.
extern "C" void dllStartPlugin()
{
}
