#include "platform/http/httptransport.h"
#include "platform/real/realservices.h"

namespace qvn {

// The transport loads the HTTP library itself, on its first request.
HttpTransport& startRealHttp(Platform& p)
{
    return startOnce(p, p.http, [] { return makeHttpTransport(); });
}

}  // namespace qvn
