/* A small X client standing in for the application dictation types into: a window that takes the keyboard
 * focus, prints "focused" once it has it, then writes to standard output the UTF-8 bytes of every key press
 * exactly as an Xlib application reads them (Xutf8LookupString through the locale's input method). Its
 * WM_CLASS names it "TypeTarget". */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <locale.h>
#include <stdio.h>

int main(void)
{
    setlocale(LC_ALL, "C.UTF-8");
    XSetLocaleModifiers("");
    Display* display = XOpenDisplay(NULL);
    if (!display)
        return 1;
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 200, 100, 0, 0, 0);
    XSelectInput(display, window, KeyPressMask | FocusChangeMask | StructureNotifyMask);
    XClassHint names = {"type_target", "TypeTarget"};
    XSetClassHint(display, window, &names);
    XIM im = XOpenIM(display, NULL, NULL, NULL);
    XIC ic = im ? XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, window,
                      XNFocusWindow, window, NULL)
                : NULL;
    if (!ic)
        return 2;
    XMapWindow(display, window);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify) {
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
        } else if (event.type == FocusIn && event.xfocus.mode == NotifyNormal) {
            /* A FocusIn of mode NotifyUngrab is the keyboard coming back after a grab (a global shortcut's),
             * not the focus arriving. */
            XSetICFocus(ic);
            printf("focused\n");
            fflush(stdout);
        } else if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
        } else if (event.type == KeyPress) {
            char text[64];
            KeySym keysym;
            Status status;
            int length = Xutf8LookupString(ic, &event.xkey, text, sizeof text, &keysym, &status);
            if (length > 0 && (status == XLookupChars || status == XLookupBoth)) {
                fwrite(text, 1, (size_t)length, stdout);
                fflush(stdout);
            }
        }
    }
}
