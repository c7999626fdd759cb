// A test process is not a framework application, so the framework leaves X errors to Xlib, whose default
// handler ends the process. On a bare virtual display (no window manager) some window-manager atoms do not
// exist and setting them fails harmlessly; these errors are ignored here as the framework ignores them in
// an application. Kept apart from the framework's headers, which clash with Xlib's names.

#include <X11/Xlib.h>

namespace
{
int ignoreError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

namespace CQ7GuiTest
{
void ignoreXErrors()
{
    XInitThreads();
    XSetErrorHandler (ignoreError);
}
} // namespace CQ7GuiTest
