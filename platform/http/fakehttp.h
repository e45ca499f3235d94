#pragma once
// An HTTP transport for tests: records each request and answers from a queue
// (or with a handler). Without a scripted answer a request fails as an
// unreachable host would.

#include <deque>
#include <functional>

#include "platform/http/httptransport.h"

namespace qvn {

class FakeHttpTransport final : public HttpTransport {
public:
    QList<HttpRequest> requests;
    std::deque<HttpResponse> responses;
    std::function<HttpResponse(const HttpRequest&)> handler;

    HttpResponse send(const HttpRequest& request) override
    {
        requests << request;
        if (handler)
            return handler(request);
        if (!responses.empty()) {
            HttpResponse r = responses.front();
            responses.pop_front();
            return r;
        }
        HttpResponse r;
        r.error = QStringLiteral("Could not connect to server");
        r.failure = HttpFailure::CannotConnect;
        return r;
    }

    // An answer with the status 200 and the body.
    static HttpResponse okBody(const QByteArray& body)
    {
        HttpResponse r;
        r.ok = true;
        r.statusCode = 200;
        r.rawHeaders = "HTTP/1.1 200 OK\r\n\r\n";
        r.body = body;
        return r;
    }
};

}  // namespace qvn
