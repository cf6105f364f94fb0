// The process state the program relies on, whatever state its caller left it in. Called first in
// main, before anything opens a file or a connection or starts a thread.
#pragma once

// Descriptors 0 to 2 are open (on /dev/null where they were closed), so that the next file or
// connection opened cannot become standard output or error, and the engine's log echo cannot
// write into it. SIGXFSZ is caught and does nothing: a write past a file-size limit fails with
// EFBIG and is reported like a full disk, rather than ending the program with a core, and the
// programs it starts keep the default action. Under an address-space limit, malloc keeps one
// arena.
void prepareProcess();
