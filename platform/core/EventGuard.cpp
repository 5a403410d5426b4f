/*
 * Holds one process-wide exception sink and routes the exceptions that escape handlers to it, or
 * to stderr when none is installed.
 */
#include "platform/core/EventGuard.h"

#include "platform/core/Errors.h"

#include <cstdio>

namespace atalaya {

namespace {
ExceptionSink& sink() {
    static ExceptionSink s;
    return s;
}
}  // namespace

ExceptionSink setExceptionSink(ExceptionSink s) {
    // The old sink is moved out before the new one goes in, so a caller can put it back later.
    ExceptionSink old = std::move(sink());
    sink() = std::move(s);
    return old;
}

void reportException(const QString& message) noexcept {
    try {
        if (sink()) {
            sink()(message);
        } else {
            std::fprintf(stderr, "Exception: %s\n", message.toLocal8Bit().constData());
        }
    } catch (...) {
        // The sink itself must never take the program down.
        std::fprintf(stderr, "Exception while reporting: %s\n", message.toLocal8Bit().constData());
    }
}

bool dispatch(const std::function<void()>& handler) noexcept {
    try {
        handler();
        return true;
    } catch (const EAbort&) {
        return false;  // the silent abort leaves no line
    } catch (const Exception& e) {
        reportException(e.message());
    } catch (const std::exception& e) {
        reportException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        // An exception of unknown type is reported with an empty message.
        reportException(QString());
    }
    return false;
}

}  // namespace atalaya
