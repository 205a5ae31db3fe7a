/*
 * Sends HTTP requests through libcurl with a fresh easy handle per call. get, getToFile and post
 * each build a handle and a Sink, then pass both to perform. perform applies the shared options,
 * runs the transfer and turns curl's result into an HttpResponse. writeBody streams the body into
 * memory or a file and stops the transfer once the byte limit would be passed. getToFile writes to
 * a temporary file beside the target and renames it over the target only after a successful,
 * flushed transfer.
 */
#include "CurlHttpClient.h"

#include <cmath>
#include <cstdio>
#include <curl/curl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace vantrel {

namespace {

// RAII deleters let unique_ptr free curl handles, header lists and files on every return path.
struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// call_once runs curl_global_init exactly once, even when clients are constructed on several
// threads at the same time.
void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Where the body goes: memory or a file, never more than `limit` bytes.
struct Sink {
    std::string* memory = nullptr;
    std::FILE* file = nullptr;
    std::uint64_t limit = 0;
    std::uint64_t received = 0;
    bool tooLarge = false;
    bool writeFailed = false;
};

size_t writeBody(char* data, size_t size, size_t count, void* userData) {
    auto* sink = static_cast<Sink*>(userData);
    const size_t n = size * count;
    // limit - received cannot underflow because received grows only by accepted chunks, so
    // received <= limit; with limit 100 and received 90, a 20-byte chunk is refused.
    if (n > sink->limit - sink->received) {
        sink->tooLarge = true;
        return 0; // anything short of n aborts the transfer
    }
    sink->received += n;
    if (sink->memory) {
        sink->memory->append(data, n);
    } else if (std::fwrite(data, 1, n, sink->file) != n) {
        // writeFailed lets perform report a disk error instead of curl's generic write error.
        sink->writeFailed = true;
        return 0;
    }
    return n;
}

long millisecondsOf(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return 0; // 0: no time-out
    // Rounds to the nearest millisecond but never below 1, since 0 would mean no limit: 0.0004 s
    // gives 1 ms, 2.5 s gives 2500 ms.
    return std::max(1L, std::lround(seconds * 1000.0));
}

// Sets what every request shares and runs it. `headers` must outlive the call.
HttpResponse perform(CURL* h, const std::string& url, double timeoutSeconds, Sink& sink,
                     curl_slist* headers) {
    // curl writes its message here during curl_easy_perform, so the buffer must live on this frame
    // until perform returns.
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L); // worker threads: no SIGALRM for name look-ups
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, CurlHttpClient::kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Vantrel");
    const long ms = millisecondsOf(timeoutSeconds);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, ms);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, ms);
    // Lets curl refuse a body whose announced length already exceeds the limit; the value is
    // capped at INT64_MAX because curl_off_t is signed.
    curl_easy_setopt(
        h, CURLOPT_MAXFILESIZE_LARGE,
        static_cast<curl_off_t>(std::min<std::uint64_t>(sink.limit, static_cast<std::uint64_t>(INT64_MAX))));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);

    HttpResponse response;
    const CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
        // CURLE_FILESIZE_EXCEEDED comes from the MAXFILESIZE check and tooLarge from writeBody;
        // both get the same message.
        if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
            response.error = "the answer is larger than " + std::to_string(sink.limit) + " bytes";
        else if (sink.writeFailed)
            response.error = "the answer could not be written to its file";
        else
            response.error = errorText[0] ? errorText : curl_easy_strerror(rc);
        response.body.clear();
        return response;
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    // Status 0 after a successful perform means no HTTP status line arrived, so it is reported as
    // an error.
    if (response.status == 0) response.error = "no HTTP answer";
    return response;
}

HttpResponse failure(std::string text) {
    HttpResponse r;
    r.error = std::move(text);
    return r;
}

} // namespace

CurlHttpClient::CurlHttpClient() {
    initialiseOnce();
}

HttpResponse CurlHttpClient::get(const std::string& url, double timeoutSeconds) {
    EasyHandle h(curl_easy_init());
    if (!h) return failure("cannot create an HTTP request");
    std::string body;
    Sink sink;
    sink.memory = &body;
    sink.limit = kMaxMemoryBody;
    HttpResponse r = perform(h.get(), url, timeoutSeconds, sink, nullptr);
    if (r.error.empty()) r.body = std::move(body);
    return r;
}

HttpResponse CurlHttpClient::getToFile(const std::string& url, const std::string& path, double timeoutSeconds,
                                       std::uint64_t maxBytes) {
    namespace fs = std::filesystem;
    EasyHandle h(curl_easy_init());
    if (!h) return failure("cannot create an HTTP request");

    const fs::path target(path);
    // mkstemp replaces the six X's with a unique suffix in the target's own folder, so the later
    // rename stays on one filesystem.
    std::string partial = (target.parent_path() / (target.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(partial.data());
    if (fd < 0) return failure("cannot create a file beside " + path);
    // fdopen takes over fd only on success; if it fails, the descriptor must still be closed and
    // the file removed by hand.
    FileHandle file(fdopen(fd, "wb"));
    if (!file) {
        ::close(fd);
        std::remove(partial.c_str());
        return failure("cannot create a file beside " + path);
    }

    Sink sink;
    sink.file = file.get();
    sink.limit = maxBytes;
    HttpResponse r = perform(h.get(), url, timeoutSeconds, sink, nullptr);
    // Flush and fsync run even after a failed transfer; on success the data must reach disk before
    // the rename makes it visible.
    const bool flushed = std::fflush(file.get()) == 0 && fsync(fileno(file.get())) == 0;
    // release() hands the FILE to fclose here so its result can be checked and FileCloser does not
    // close it a second time.
    const bool closed = std::fclose(file.release()) == 0;
    if (r.error.empty() && !(flushed && closed)) r.error = "the answer could not be written to its file";
    std::error_code ec;
    if (r.error.empty()) {
        fs::rename(partial, target, ec);
        if (ec) r.error = "cannot replace " + path + ": " + ec.message();
    }
    // Any failure, a failed rename included, deletes the partial file and zeroes status so callers
    // cannot mistake it for success.
    if (!r.error.empty()) {
        fs::remove(partial, ec);
        r.status = 0;
    }
    return r;
}

HttpResponse CurlHttpClient::post(const std::string& url, const std::string& contentType,
                                  const std::string& body, double timeoutSeconds) {
    EasyHandle h(curl_easy_init());
    if (!h) return failure("cannot create an HTTP request");
    HeaderList headers(curl_slist_append(nullptr, ("Content-Type: " + contentType).c_str()));
    // Without this curl waits for "100 Continue" before large bodies, which simple servers never send.
    if (!headers || !curl_slist_append(headers.get(), "Expect:"))
        return failure("cannot create an HTTP request");
    curl_easy_setopt(h.get(), CURLOPT_POST, 1L);
    // POSTFIELDS does not copy, so body must stay alive until perform returns, which happens
    // within this call.
    curl_easy_setopt(h.get(), CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));

    std::string answer;
    Sink sink;
    sink.memory = &answer;
    sink.limit = kMaxMemoryBody;
    HttpResponse r = perform(h.get(), url, timeoutSeconds, sink, headers.get());
    if (r.error.empty()) r.body = std::move(answer);
    return r;
}

} // namespace vantrel
