#pragma once

namespace net {

// libcurl's one global initialisation for the process; any thread, any number of times.
void initCurl();

}
