#pragma once

// Collects the messages the event guard reports while it lives, and puts the previous
// sink back when it goes.
#include "platform/core/EventGuard.h"

#include <QString>
#include <QStringList>

namespace atalaya::test {

struct SinkCapture {
    QStringList messages;
    ExceptionSink previous;
    SinkCapture() { previous = setExceptionSink([this](const QString& m) { messages << m; }); }
    ~SinkCapture() { setExceptionSink(previous); }
};

}  // namespace atalaya::test
