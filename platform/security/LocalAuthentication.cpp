/*
 * Answers every biometric request with "no" unless a replacement has been set, which shared()
 * looks up on each call.
 */
#include "security/LocalAuthentication.h"

#include <atomic>

#include "foundation/RunLoop.h"

namespace sec {

namespace {

// This platform has no biometric check an app can call.
class Unavailable final : public LocalAuthentication {
public:
    bool canEvaluateBiometrics() const override { return false; }
    void evaluateBiometrics(std::string const&, std::function<void(bool)> reply) override
    {
        // The answer is known already but is posted all the same, so that callers meet one order
        // of events with any implementation.
        fnd::RunLoop::main().post([reply = std::move(reply)] { reply(false); });
    }
};

// Not owned: whoever sets a replacement keeps it alive until it is taken out again.
std::atomic<LocalAuthentication*> g_replacement { nullptr };

}

LocalAuthentication& LocalAuthentication::shared()
{
    static Unavailable system;
    if (auto* replacement = g_replacement.load())
        return *replacement;
    return system;
}

void LocalAuthentication::setSharedForTesting(LocalAuthentication* replacement)
{
    g_replacement.store(replacement);
}

}
