#pragma once

#include <QObject>

#include <functional>

namespace atalaya {

// SIGTERM and SIGINT (a session that ends, a service manager that stops the program)
// reach the GUI thread as an ordinary event: the handler runs from the event loop, never
// inside the signal handler.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(std::function<void()> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override;

private:
    std::function<void()> onSignal_;
};

}  // namespace atalaya
