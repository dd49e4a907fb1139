/*
 * The curl library is opened at run time and its functions are looked up by name into one static
 * table, which callers reach through a pointer. The handle is not closed after a successful load,
 * so the stored function pointers stay valid.
 */
#include "CurlLibrary.h"

#include <dlfcn.h>

#include <optional>

namespace sottovox {

namespace {

Result<const CurlLibrary*, HubError> open()
{
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return HubError{HubError::Kind::network, std::string("Could not load libcurl: ") + dlerror()};
    static CurlLibrary curl;
    std::optional<std::string> missing;
    // Only the first missing name is remembered, and the lookups go on after it; the check below
    // then rejects the whole table.
    const auto resolve = [&](auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
        if (!function && !missing)
            missing = name;
    };
    resolve(curl.globalInit, "curl_global_init");
    resolve(curl.easyInit, "curl_easy_init");
    resolve(curl.easySetopt, "curl_easy_setopt");
    resolve(curl.easyPerform, "curl_easy_perform");
    resolve(curl.easyGetinfo, "curl_easy_getinfo");
    resolve(curl.easyCleanup, "curl_easy_cleanup");
    resolve(curl.easyStrerror, "curl_easy_strerror");
    resolve(curl.slistAppend, "curl_slist_append");
    resolve(curl.slistFreeAll, "curl_slist_free_all");
    if (missing)
        return HubError{HubError::Kind::network, "The libcurl found has no " + *missing};
    // This must follow the missing-symbol check, because it already calls two of the resolved
    // functions.
    if (const CURLcode code = curl.globalInit(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
        return HubError{HubError::Kind::network, std::string("Could not start libcurl: ") + curl.easyStrerror(code)};
    return &curl;
}

} // namespace

Result<const CurlLibrary*, HubError> CurlLibrary::load()
{
    // A static local is initialised once even when several threads arrive together, so global
    // initialisation is not repeated.
    static const Result<const CurlLibrary*, HubError> loaded = open();
    return loaded;
}

} // namespace sottovox
