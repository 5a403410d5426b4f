#pragma once

namespace atalaya::test {

// Runs the event loop for about the given time.
void spinEventLoop(int ms);

// Whether the process may make network namespaces and open raw sockets.
bool runningAsRoot();

}  // namespace atalaya::test
