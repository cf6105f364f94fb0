// What the message box needs before anything can fail, made while memory is plentiful. Called in
// main, before the program proper.
#pragma once

// Makes SDL's error buffer for this thread: SDL 2.26 allocates it on first use, and when that
// allocation fails it reports the failure through the same buffer, recursing until the stack
// overflows. Holds the memory reserve that MessageBoxA gives back before it shows the box.
void prepareMessageBox();
