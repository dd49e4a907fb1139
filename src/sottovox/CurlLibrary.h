#pragma once

#include "HubError.h"
#include "Result.h"

#include <curl/curl.h>

namespace sottovox {

// libcurl, opened on the first transfer. Linked, it and the TLS, Kerberos and LDAP libraries it pulls in
// cost every process that loads this package several megabytes of resident memory, though only
// downloads use them.
struct CurlLibrary {
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_perform) easyPerform = nullptr;
    decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;

    // Opened and initialised once for the process; later calls return the same library or the same failure.
    static Result<const CurlLibrary*, HubError> load();
};

} // namespace sottovox
