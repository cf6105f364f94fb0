// What the message box needs before anything can fail, made while memory is plentiful. Called in
// main, before the program proper.
#pragma once

// Holds the memory reserve that MessageBoxA gives back before it starts the box's helper.
void prepareMessageBox();
