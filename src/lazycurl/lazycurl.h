// libcurl loaded on first use.
//
// Linking plim_lazycurl instead of libcurl provides the libcurl functions that plim calls
// (declared by <curl/curl.h> as usual) as forwarders to libcurl.so.4 opened with dlopen on
// the first call. When the library cannot be opened, every call fails the way libcurl
// reports a failure (CURLE_FAILED_INIT, CURLM_INTERNAL_ERROR, CURLUE_OUT_OF_MEMORY or a null
// handle) and curl_easy_strerror names the reason. A function of libcurl that is not
// forwarded here fails to link; add it to lazycurl.cpp.
#pragma once

namespace plim::lazycurl {

// Whether libcurl is loaded (loading it now if not yet tried).
bool available();

}  // namespace plim::lazycurl
