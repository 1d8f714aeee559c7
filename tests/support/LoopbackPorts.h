#pragma once

namespace testing_support {

// A port on 127.0.0.1 that nothing listens on just now (the system's choice).
int freeLoopbackPort();
// Something accepts connections on 127.0.0.1 at `port`.
bool loopbackAnswers(int port);

}
