/*
 * Binds libcurl's functions from a shared library once, on first use, and starts the library;
 * callers must check error before calling any pointer.
 */
#include "platform/http/curlapi.h"

#include "platform/lazylibrary.h"

namespace qvn {

namespace {

CurlApi load()
{
    CurlApi api;
    // The library of the libcurl4 package, else that of libcurl3-gnutls; both
    // have the same interface.
    LazyLibrary lib({{"curl", 4}, {"curl-gnutls", 4}}, QStringLiteral("The HTTP library (libcurl)"));
    lib.bind(api.global_init, "curl_global_init");
    lib.bind(api.easy_init, "curl_easy_init");
    lib.bind(api.easy_setopt, "curl_easy_setopt");
    lib.bind(api.easy_perform, "curl_easy_perform");
    lib.bind(api.easy_getinfo, "curl_easy_getinfo");
    lib.bind(api.easy_cleanup, "curl_easy_cleanup");
    lib.bind(api.easy_strerror, "curl_easy_strerror");
    lib.bind(api.slist_append, "curl_slist_append");
    lib.bind(api.slist_free_all, "curl_slist_free_all");
    api.error = lib.error();
    // global_init runs only when binding reported no error, and its failure text comes from
    // easy_strerror, which is bound by then.
    if (api.error.isEmpty())
        if (const CURLcode rc = api.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
            api.error = QStringLiteral("The HTTP library could not start: %1").arg(QString::fromLocal8Bit(api.easy_strerror(rc)));
    return api;
}

}  // namespace

const CurlApi& curlApi()
{
    // A function-local static is initialised once, even when first calls race, so load runs a
    // single time.
    static const CurlApi api = load();
    return api;
}

}  // namespace qvn
