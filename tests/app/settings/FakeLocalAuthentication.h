#pragma once
#include <string>
#include <vector>

#include "foundation/RunLoop.h"
#include "security/LocalAuthentication.h"

// Biometrics that a test switches on and answers: each evaluation is recorded with its reason and answered with
// `passes` on the next turn of the main loop, as the real check answers later.
class FakeLocalAuthentication : public sec::LocalAuthentication {
public:
    bool available = true;
    bool passes = true;
    std::vector<std::string> reasons;

    bool canEvaluateBiometrics() const override { return available; }
    void evaluateBiometrics(std::string const& reason, std::function<void(bool)> reply) override
    {
        reasons.push_back(reason);
        fnd::RunLoop::main().post([reply = std::move(reply), answer = passes] { reply(answer); });
    }
};
