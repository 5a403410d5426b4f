#pragma once

#include <functional>

namespace atalaya {

// The program's connection to the display server. When it breaks (the X server restarted,
// the desktop session ended), Qt's X11 platform ends the process with exit(1) from wherever
// the GUI thread next looks at its events: no close runs, so nothing of the run would be
// saved. A watch gets in first, whatever Qt's logging rules say: it looks at the
// connection's socket itself, from the GUI thread's event loop; should Qt find the break
// first (in a wait of the GUI thread for the server), at Qt's message about it where the
// logging rules let Qt say it, and at the exit that Qt starts in any case, before anything
// of the process has been taken down.
class DisplayConnection {
public:
    // Whether the connection to the X server has broken; false on any other platform.
    static bool broken();

    // From now on, the connection's end calls onLost once, on the GUI thread, inside the
    // window system's own event handling or inside Qt's exit: it may do file work, but
    // nothing can be drawn any more, and it must end the process itself. Every static of
    // the program that onLost needs must be in use already when the watch starts (the
    // exit takes down statics in the reverse order of their first use). Needs the
    // application object; does nothing on a platform other than X11.
    static void watch(std::function<void()> onLost);

    // Ends the watch.
    static void stopWatching();
};

}  // namespace atalaya
