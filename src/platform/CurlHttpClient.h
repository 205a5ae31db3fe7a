#pragma once

#include "HttpClient.h"

namespace vantrel {

// HttpClient over libcurl. Each request uses a handle of its own, so several threads may send at once.
// Only http and https are spoken, redirects are followed a few times, TLS peers are verified, and no
// proxy is ever used (the handheld sync talks to the local network).
class CurlHttpClient final : public HttpClient {
public:
    static constexpr long kMaxRedirects = 5;
    // get() keeps the body in memory; a hostile server must not be able to make it grow without end.
    static constexpr std::uint64_t kMaxMemoryBody = 64ull * 1024 * 1024;

    CurlHttpClient();

    HttpResponse get(const std::string& url, double timeoutSeconds) override;
    // The body goes to a sibling temporary file that replaces `path` only once it arrived whole, so a
    // failed download leaves the file at `path` as it was.
    HttpResponse getToFile(const std::string& url, const std::string& path, double timeoutSeconds,
                           std::uint64_t maxBytes) override;
    HttpResponse post(const std::string& url, const std::string& contentType, const std::string& body,
                      double timeoutSeconds) override;
};

} // namespace vantrel
