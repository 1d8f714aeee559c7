// The service clients' address and form parsing: the URL parser, the form fields, a sign-in redirect and a token
// answer, all over the same fuzzed text.
#include <cstdlib>
#include <string>

#include "services/detail/Url.h"

using namespace svc::detail;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string text(reinterpret_cast<char const*>(data), size);
    if (auto url = Url::parse(text)) {
        for (char c : url->scheme)
            if (c >= 'A' && c <= 'Z')
                std::abort();   // schemes come lower-cased
        (void)parseForm(url->query);
        (void)percentDecode(url->path);
    }
    auto fields = parseForm(text);
    std::vector<std::pair<std::string, std::string>> pairs(fields.begin(), fields.end());
    if (parseForm(formEncode(pairs)) != fields)
        std::abort();   // the form we write reads back the same
    (void)redirectFields(text, "http://127.0.0.1/cb", "state");
    (void)redirectFields(text, "", "");
    (void)parseTokenReply(text);
    return 0;
}
