#pragma once
#include <string>
#include <string_view>

// Proof keys for a browser sign-in's code exchange (S256), and the random state that ties a redirect to the
// sign-in that asked for it. Any thread.
namespace sec {

// 43 URL-safe characters from the kernel's random source.
std::string makeCodeVerifier();
// The verifier's SHA-256, base64url without padding.
std::string codeChallengeS256(std::string_view verifier);
// 32 hexadecimal digits from the kernel's random source.
std::string randomState();
// Compares without stopping at the first difference.
bool sameSecret(std::string_view a, std::string_view b);

}
