// The libcurl entry points of the program, forwarded to libcurl.so.4 loaded on
// first use (every system but macOS, where the system libcurl is linked).
#ifndef __APPLE__
#define CURL_DISABLE_TYPECHECK  // the checks are macros named like the functions defined here
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>
#include <type_traits>

#include "platform/curl_loader.hpp"

namespace velto {
namespace {

constexpr const char* kLibrary = "libcurl.so.4";

// One pointer per forwarded function, named after it.
#define VELTO_CURL_FUNCTIONS(X)                                    \
  X(curl_global_init, CURLcode (*)(long))                          \
  X(curl_global_cleanup, void (*)())                               \
  X(curl_version, char* (*)())                                     \
  X(curl_easy_init, CURL* (*)())                                   \
  X(curl_easy_setopt, CURLcode (*)(CURL*, CURLoption, ...))        \
  X(curl_easy_perform, CURLcode (*)(CURL*))                        \
  X(curl_easy_getinfo, CURLcode (*)(CURL*, CURLINFO, ...))         \
  X(curl_easy_cleanup, void (*)(CURL*))                            \
  X(curl_easy_reset, void (*)(CURL*))                              \
  X(curl_easy_duphandle, CURL* (*)(CURL*))                         \
  X(curl_easy_strerror, const char* (*)(CURLcode))                 \
  X(curl_easy_escape, char* (*)(CURL*, const char*, int))          \
  X(curl_easy_unescape, char* (*)(CURL*, const char*, int, int*))  \
  X(curl_free, void (*)(void*))                                    \
  X(curl_slist_append, curl_slist* (*)(curl_slist*, const char*))  \
  X(curl_slist_free_all, void (*)(curl_slist*))

struct Library {
#define VELTO_CURL_POINTER(name, type) std::type_identity_t<type> name = nullptr;
  VELTO_CURL_FUNCTIONS(VELTO_CURL_POINTER)
#undef VELTO_CURL_POINTER
  std::string error;
};

Library load() {
  Library lib;
  void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    lib.error = std::string("无法加载网络库 ") + kLibrary + "：" + (why ? why : "未知原因");
    return lib;
  }
#define VELTO_CURL_RESOLVE(name, type)                                                              \
  lib.name = reinterpret_cast<type>(dlsym(handle, #name));                                          \
  if (!lib.name) {                                                                                  \
    lib.error = std::string("网络库 ") + kLibrary + " 缺少 " #name;                                  \
    return lib;                                                                                     \
  }
  VELTO_CURL_FUNCTIONS(VELTO_CURL_RESOLVE)
#undef VELTO_CURL_RESOLVE
  return lib;
}

// The library stays loaded for the life of the process.
const Library* loaded() {
  static const Library lib = load();
  return lib.error.empty() ? &lib : nullptr;
}

}  // namespace

std::string curlLoadError() {
  static const std::string none;
  if (loaded()) return none;
  return load().error;  // the same failure again, with its reason
}

}  // namespace velto

using velto::loaded;

extern "C" {

CURLcode curl_global_init(long flags) { return loaded() ? loaded()->curl_global_init(flags) : CURLE_FAILED_INIT; }

void curl_global_cleanup() {
  if (loaded()) loaded()->curl_global_cleanup();
}

char* curl_version() {
  static char unknown[] = "libcurl (not loaded)";
  return loaded() ? loaded()->curl_version() : unknown;
}

CURL* curl_easy_init() { return loaded() ? loaded()->curl_easy_init() : nullptr; }

// Variadic in libcurl: the option number tells the type of the one argument.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  if (!loaded()) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode code;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    code = loaded()->curl_easy_setopt(curl, option, va_arg(args, long));
  } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
    code = loaded()->curl_easy_setopt(curl, option, va_arg(args, curl_off_t));
  } else {
    // Object, string, list and callback pointers and blobs: one pointer-sized argument.
    code = loaded()->curl_easy_setopt(curl, option, va_arg(args, void*));
  }
  va_end(args);
  return code;
}

CURLcode curl_easy_perform(CURL* curl) { return loaded() ? loaded()->curl_easy_perform(curl) : CURLE_FAILED_INIT; }

// Every kind of information is returned through one pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  if (!loaded()) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  CURLcode code = loaded()->curl_easy_getinfo(curl, info, va_arg(args, void*));
  va_end(args);
  return code;
}

void curl_easy_cleanup(CURL* curl) {
  if (loaded()) loaded()->curl_easy_cleanup(curl);
}

void curl_easy_reset(CURL* curl) {
  if (loaded()) loaded()->curl_easy_reset(curl);
}

CURL* curl_easy_duphandle(CURL* curl) { return loaded() ? loaded()->curl_easy_duphandle(curl) : nullptr; }

const char* curl_easy_strerror(CURLcode code) {
  if (loaded()) return loaded()->curl_easy_strerror(code);
  static const std::string why = velto::curlLoadError();
  return why.c_str();
}

char* curl_easy_escape(CURL* curl, const char* text, int length) {
  return loaded() ? loaded()->curl_easy_escape(curl, text, length) : nullptr;
}

char* curl_easy_unescape(CURL* curl, const char* text, int length, int* outLength) {
  return loaded() ? loaded()->curl_easy_unescape(curl, text, length, outLength) : nullptr;
}

void curl_free(void* p) {
  if (loaded()) loaded()->curl_free(p);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return loaded() ? loaded()->curl_slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (loaded()) loaded()->curl_slist_free_all(list);
}

}  // extern "C"
#endif
