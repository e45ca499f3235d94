#include "platform/http/curlapi.h"

#include <QLibrary>
#include <QStringList>

namespace qvn {

namespace {

template <typename F>
bool bind(QLibrary& lib, F& slot, const char* name, QStringList& missing)
{
    slot = reinterpret_cast<F>(lib.resolve(name));
    if (!slot)
        missing << QLatin1String(name);
    return slot != nullptr;
}

CurlApi load()
{
    CurlApi api;
    // The library of the libcurl4 package, else that of libcurl3-gnutls; both
    // have the same interface.
    QLibrary lib;
    QStringList tried;
    for (const char* name : {"curl", "curl-gnutls"}) {
        lib.setFileNameAndVersion(QLatin1String(name), 4);
        if (lib.load())
            break;
        tried << lib.errorString();
    }
    if (!lib.isLoaded()) {
        api.error = QStringLiteral("The HTTP library (libcurl) could not be loaded: %1").arg(tried.join(QLatin1String("; ")));
        return api;
    }
    QStringList missing;
    bind(lib, api.global_init, "curl_global_init", missing);
    bind(lib, api.easy_init, "curl_easy_init", missing);
    bind(lib, api.easy_setopt, "curl_easy_setopt", missing);
    bind(lib, api.easy_perform, "curl_easy_perform", missing);
    bind(lib, api.easy_getinfo, "curl_easy_getinfo", missing);
    bind(lib, api.easy_cleanup, "curl_easy_cleanup", missing);
    bind(lib, api.easy_strerror, "curl_easy_strerror", missing);
    bind(lib, api.slist_append, "curl_slist_append", missing);
    bind(lib, api.slist_free_all, "curl_slist_free_all", missing);
    if (!missing.isEmpty()) {
        api.error = QStringLiteral("The HTTP library %1 lacks %2").arg(lib.fileName(), missing.join(QLatin1String(", ")));
        return api;
    }
    if (const CURLcode rc = api.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
        api.error = QStringLiteral("The HTTP library could not start: %1").arg(QString::fromLocal8Bit(api.easy_strerror(rc)));
    // The library stays loaded for the rest of the run (the QLibrary object
    // only goes out of scope; nothing unloads it).
    return api;
}

}  // namespace

const CurlApi& curlApi()
{
    static const CurlApi api = load();
    return api;
}

}  // namespace qvn
