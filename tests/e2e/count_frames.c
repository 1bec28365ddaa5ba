/* Counts the pictures a window presents: each whole-window update the program sends the X
 * server damages the window once, and the DAMAGE extension reports every such change. Prints
 * the number of updates seen in the given time.  Usage: count_frames WINDOW_ID SECONDS */
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now_s(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: count_frames WINDOW_ID SECONDS\n");
        return 2;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "count_frames: cannot open the display\n");
        return 1;
    }
    int event_base, error_base;
    if (!XDamageQueryExtension(d, &event_base, &error_base)) {
        fprintf(stderr, "count_frames: the X server has no DAMAGE extension\n");
        return 1;
    }
    Window w = (Window)strtoul(argv[1], NULL, 0);
    double seconds = atof(argv[2]);
    Damage damage = XDamageCreate(d, w, XDamageReportRawRectangles);
    XSync(d, False);
    long frames = 0;
    double end = now_s() + seconds;
    for (;;) {
        while (XPending(d)) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type == event_base + XDamageNotify) {
                XDamageNotifyEvent* dn = (XDamageNotifyEvent*)&ev;
                /* One update may report several rectangles; the last one has more unset. */
                if (!dn->more) frames++;
            }
        }
        double left = end - now_s();
        if (left <= 0) break;
        struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, (int)(left * 1000) + 1);
    }
    XDamageDestroy(d, damage);
    XCloseDisplay(d);
    printf("%ld\n", frames);
    return 0;
}
