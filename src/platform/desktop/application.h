// Program-wide set-up: Russian texts of the toolkit, dialog button order, font substitutes, no
// settings file, Qt's painting kept off a crowd of threads.
#pragma once

class QApplication;

namespace platform {

// The system's font configuration read (fontconfig parses it at every start and opens its
// caches) on a thread of its own while Qt starts: call just before the QApplication is made.
// Otherwise the window's first text waits for all of it.
void startFontSetup();

// Call once, right after the QApplication exists (the program and every test do); it first
// waits for startFontSetup's thread, before anything of Qt uses a font.
void initApplication(QApplication &app);

// The end of the program once its event loop has returned code and its windows are gone: the
// process ends here with code, or the caller returns it.
int leaveApplication(int code);

} // namespace platform
