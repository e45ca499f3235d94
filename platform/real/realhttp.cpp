#include "platform/http/httptransport.h"
#include "platform/real/realservices.h"

namespace qvn {

namespace {
// Starts the HTTP library on the first request.
class HttpOnFirstUse final : public HttpTransport {
public:
    HttpResponse send(const HttpRequest& request) override
    {
        if (!real_)
            real_ = makeHttpTransport();
        return real_->send(request);
    }

private:
    std::unique_ptr<HttpTransport> real_;
};
}  // namespace

HttpTransport& startRealHttp(Platform& p)
{
    return startOnce(p, p.http, [&] { return std::make_unique<HttpOnFirstUse>(); });
}

}  // namespace qvn
