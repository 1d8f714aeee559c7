#pragma once
#include <functional>
#include <memory>
#include <string>

namespace sec {

// Asks the device's owner to prove who they are with biometrics (a fingerprint). Linux offers no such check to
// the app, so the system's answer is always "unavailable"; tests put a double in its place. Main thread; the
// reply always arrives later on the main loop, never inside the call.
class LocalAuthentication {
public:
    virtual ~LocalAuthentication() = default;

    // Biometrics can be evaluated now (hardware present, a finger enrolled, not locked out).
    virtual bool canEvaluateBiometrics() const = 0;
    // Runs the check with `reason` shown to the person; `reply` gets true only when the owner passed.
    virtual void evaluateBiometrics(std::string const& reason, std::function<void(bool passed)> reply) = 0;

    // The one the app uses: the system's unless a test set another.
    static LocalAuthentication& shared();
    // Tests: answer `replacement` from shared() (not owned); null goes back to the system's.
    static void setSharedForTesting(LocalAuthentication* replacement);
};

}
