#pragma once
#include <string>
#include <vector>

// The controller's operations that other subsystems own and have not built yet are defined for these tests in
// PendingOperations.cpp: each records its name here and does nothing else. Remove a definition when its owner's
// file joins app_mainscreen's link.
namespace pending {
std::vector<std::string>& calls();
int count(std::string const& name);
void clear();
// The paths the last Wi-Fi screen was opened with.
std::vector<std::string>& httpPaths();
}
