// Leaks the sanitizer build forgives, built into each test program so that its children, even
// those run as another user, get them without reading a file: allocations that libraries below
// Qt keep for the whole process. Our own code gets no entry here.
extern "C" const char *__lsan_default_suppressions()
{
    // D-Bus, as the xcb platform and the desktop themes connect to the session bus.
    return "leak:libdbus-1.so\n";
}
