#pragma once

// A blocking call that nothing interrupts (a resolver's look-up), made so that a stop request
// of the program still ends the wait for it.

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace atalaya {

// Runs the call on a thread of its own while the calling thread waits for it as it would
// for the call itself, looking every tenth of a second for a stop request of the program
// (TerminationSignals::requested()). With one, also one that came before, the wait ends
// with the silent abort (EAbort): the call is left to end on its own and what it gives is
// dropped, so it must own everything it uses. Where no thread can be had, the call runs on
// the calling thread, to its end. What the call throws, the wait throws.
void runUnlessStopped(std::function<void()> call);

// The same for a call with a result.
template <typename Result>
Result callUnlessStopped(std::function<Result()> call) {
    // Shared with the call's thread, which may outlive this wait.
    auto result = std::make_shared<std::optional<Result>>();
    runUnlessStopped([result, call = std::move(call)] { *result = call(); });
    return std::move(**result);
}

}  // namespace atalaya
