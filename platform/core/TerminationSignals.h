#pragma once

#include <QObject>

#include <functional>

namespace atalaya {

// SIGTERM, SIGINT and SIGHUP (a session or terminal that ends, a service manager that stops
// the program) reach the GUI thread as an ordinary event: the handler runs from the event
// loop, never inside the signal handler. A stop signal that was ignored when the program
// started stays ignored (SIGHUP under nohup, SIGINT in a shell's background job). Once
// caught, the signals stay caught until the process ends, also after the object is gone:
// a second stop signal while the program ends (a session's end sends SIGTERM, then SIGHUP)
// is absorbed, never the default action that would end the process with 128 + its number.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(std::function<void()> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override;

    // Catches the signals from now on, before any event loop or application object
    // exists: a request that comes early is kept, and reaches the handler of the first
    // TerminationSignals once its event loop runs. Safe to call more than once.
    static void catchEarly();

    // Whether a stop request has come since catchEarly() (or the first object). The one
    // way to learn of it while the GUI thread is held: a long wait (an SMTP session, an
    // ICMP echo) looks here and ends early, so that the event loop can run the stop.
    static bool requested();

private:
    std::function<void()> onSignal_;
};

}  // namespace atalaya
