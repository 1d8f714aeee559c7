#pragma once
#include <functional>
#include <vector>

namespace testing_support {

// Forks `count` children that all start `work(index)` at the same moment (after every one of them exists) and
// answers their exit codes, in order; -1 for a child that did not exit normally. `work` answers the child's exit
// code; the child leaves with _exit, running no destructors of the parent's objects.
std::vector<int> runAtOnceInChildren(int count, std::function<int(int index)> const& work);

}
