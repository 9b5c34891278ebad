#pragma once
// libcurl is loaded on first use (dlopen) instead of at start: with its TLS
// and LDAP dependencies it is most of the process's shared-library pages, and
// only a verify or an apply needs it. curl_loader.cpp defines the libcurl
// entry points the program calls and forwards them; callers keep using
// <curl/curl.h> as usual. When the library cannot be loaded, curl_global_init
// and curl_easy_init fail and curl_easy_strerror gives curlLoadError().
#include <string>

namespace velto {

// Why libcurl could not be loaded, in the user's language; empty once it is loaded.
std::string curlLoadError();

}  // namespace velto
