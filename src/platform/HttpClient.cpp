/*
 * Holds the process-wide HTTP client in a function-local static: a CurlHttpClient until
 * setInstance installs another, and null installs a fresh default again.
 */
#include "HttpClient.h"

#include "CurlHttpClient.h"

namespace vantrel {

namespace {
std::shared_ptr<HttpClient>& installed() {
    static std::shared_ptr<HttpClient> client = std::make_shared<CurlHttpClient>();
    return client;
}
} // namespace

HttpClient& HttpClient::instance() {
    return *installed();
}

void HttpClient::setInstance(std::shared_ptr<HttpClient> client) {
    installed() = client ? std::move(client) : std::make_shared<CurlHttpClient>();
}

} // namespace vantrel
