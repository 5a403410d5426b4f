#pragma once

#include <functional>

namespace atalaya {

// The program's connection to the display server. When it breaks (the X server restarted,
// the desktop session ended), Qt's X11 platform says so in a warning ("The X11 connection
// broke ...") and ends the process with exit(1) right after, from wherever the GUI thread
// is: no close runs, so nothing of the run would be saved. A watch gets in first: it is
// called at the first message of Qt on the GUI thread that comes while the connection is
// broken, before anything of the process has been taken down.
class DisplayConnection {
public:
    // Whether the connection to the X server has broken; false on any other platform.
    static bool broken();

    // From now on, the first message on the GUI thread while the connection is broken calls
    // onLost instead of being printed; every message after it is dropped (the run is
    // ending). onLost runs inside the window system's own event handling: it may do file
    // work, but nothing can be drawn any more. Other messages go on to the handler that was
    // in force. Needs the application object.
    static void watch(std::function<void()> onLost);

    // Ends the watch: messages go to the handler that was in force before it.
    static void stopWatching();
};

}  // namespace atalaya
