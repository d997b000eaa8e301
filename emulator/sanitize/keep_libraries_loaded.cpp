// Linked into the sanitized executables only. SDL's sound and display
// drivers, ALSA's plugins and Mesa's drivers are opened with dlopen and
// closed again at SDL_Quit; a library still holding memory when it is
// closed is reported by LeakSanitizer as "<unknown module>", which no
// suppression can name. Keeping every library loaded until exit lets the
// report say which library the memory belongs to, and lsan.supp name it.
#include <dlfcn.h>

extern "C" int dlclose(void*) { return 0; }
