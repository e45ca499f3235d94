#pragma once
// libcurl, bound on first use. A program that makes no request never loads
// it, nor the TLS, name and directory libraries that come with it, which
// would cost every start of the program (as Qt does with its TLS library).

#include <QString>
#include <curl/curl.h>

namespace qvn {

struct CurlApi {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;

    // Empty once every function is bound and the library is initialised;
    // otherwise why it could not be loaded.
    QString error;
    bool loaded() const { return error.isEmpty(); }
};

// The library, loaded and initialised by the first call (from any thread);
// the same table afterwards.
const CurlApi& curlApi();

}  // namespace qvn
