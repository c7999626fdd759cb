// Leaks the leak checker reports in system libraries, not in our code. A sanitizer build reads this
// hook at start; other builds never call it.
//
// The TLS library (reached only through the HTTP client) keeps an error state per thread; the one
// allocated while it initialises its configuration on a short-lived network thread is never freed
// when that thread ends. It happens once per process, in whichever thread makes the first secure
// request. The library has no frame pointers, so the report's stack ends inside it: the library is
// named, not the function.
extern "C" const char* __lsan_default_suppressions();

extern "C" __attribute__ ((visibility ("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:libcrypto.so\n";
}
