#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantrel {

struct HttpResponse {
    long status = 0;   // the HTTP status; 0 when no answer came
    std::string body;  // empty for getToFile
    std::string error; // transport failure (time-out, refused, too large...); empty when an answer came
    bool answered() const { return error.empty() && status != 0; }
};

// Synchronous HTTP with a time-out per request. The sync and the food sharing run it on worker threads.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual HttpResponse get(const std::string& url, double timeoutSeconds) = 0;
    // Streams the body into the file at `path` (created or truncated); a body over maxBytes fails.
    virtual HttpResponse getToFile(const std::string& url, const std::string& path, double timeoutSeconds,
                                   std::uint64_t maxBytes) = 0;
    virtual HttpResponse post(const std::string& url, const std::string& contentType, const std::string& body,
                              double timeoutSeconds) = 0;

    static HttpClient& instance();
    // Installs the process's client (tests); null restores the default one.
    static void setInstance(std::shared_ptr<HttpClient> client);
};

} // namespace vantrel
