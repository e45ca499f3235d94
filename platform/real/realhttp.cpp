#include "platform/http/httptransport.h"
#include "platform/real/realservices.h"

namespace qvn {

HttpTransport& startRealHttp(Platform& p)
{
    if (!p.http)
        p.http = p.keep(makeHttpTransport());
    return *p.http;
}

}  // namespace qvn
