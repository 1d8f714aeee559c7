#pragma once

namespace testing_support {

// The mark in every token, code and secret the fake services hand out, and in those the tests give them. The
// suite's last test, suite_log_holds_no_secrets, reads it from this line and fails when the captured output of the
// run's other tests holds it: nothing may log a token, code or secret. Literals spell it out.
inline constexpr char kFakeSecretMark[] = "FAKESECRET";

}
