#pragma once

#include <QtGlobal>

#include <functional>

namespace atalaya::test {

// Runs the event loop for about the given time.
void spinEventLoop(int ms);

// Whether the process may make network namespaces and open raw sockets.
bool runningAsRoot();

// Polls a condition every few milliseconds, without running the event loop, until it holds
// or the bound has passed; the condition's last answer.
bool waitFor(const std::function<bool()>& condition, int boundMs);

// Whether the process has a handler of its own for the signal (its SigCgt mask in /proc).
bool catchesSignal(qint64 pid, int signal);

}  // namespace atalaya::test
