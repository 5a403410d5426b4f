#pragma once

#include <QString>

#include <functional>

namespace atalaya {

// Every event handler of the system is entered through dispatch(): an exception that
// escapes the handler is handed to the application-wide exception handler (the main
// window's ApplicationEvents1Exception) and never crosses Qt's event loop. A nested
// dispatch catches its own handler's exception, so the outer handler goes on.
using ExceptionSink = std::function<void(const QString& message)>;

// Installs the sink; returns the one it replaces. With no sink the message goes to stderr.
ExceptionSink setExceptionSink(ExceptionSink sink);

// Runs the handler; returns true when it ended normally.
bool dispatch(const std::function<void()>& handler) noexcept;

// Passes a message to the sink as an escaped exception would.
void reportException(const QString& message) noexcept;

}  // namespace atalaya
