/*
 * Sends one HTTPS POST through libcurl and returns the status and body, or throws. Each call
 * builds its own handles and drives them in a loop on the calling thread, while callbacks collect
 * the reply and watch for a stop request. Both callbacks reach the same per-call transfer state
 * through a raw pointer. A transfer that libcurl reports as failed is turned into a cancellation
 * or a transport error with words for the user.
 */
#include "Coaching/CurlTransport.h"

#include "SwingModel/Cancellation.h"

#include <curl/curl.h>

#include <mutex>

namespace Coaching {

namespace {

void initialiseCurlOnce()
{
    static std::once_flag once;
    // Global set-up has to precede the first handle; the constructor calls this, so any transport
    // that exists has passed it.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What both callbacks share for one call. `overflowed` tells a reply over the cap apart from other
// write errors, which carry the same libcurl code.
struct Transfer {
    std::string body;
    std::size_t cap = 0;
    bool overflowed = false;
    std::stop_token stop;
};

std::size_t receive(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // The body never exceeds the cap, so the subtraction cannot wrap. With a cap of 10 and 8 bytes
    // held, a chunk of 2 still fits and one of 3 is refused whole.
    if (length > transfer.cap - transfer.body.size()) {
        transfer.overflowed = true;
        return 0; // anything but `length` ends the transfer with a write error
    }
    transfer.body.append(data, length);
    return length;
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A non-zero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which `fail` turns into
    // a cancellation.
    return static_cast<Transfer*>(user)->stop.stop_requested() ? 1 : 0;
}

std::string describeDuration(std::chrono::milliseconds duration)
{
    const auto ms = duration.count();
    // Whole seconds are written as such: 180000 gives "180 seconds", 1000 "1 second", but 1500
    // "1500 milliseconds".
    if (ms % 1000 == 0)
        return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
    return std::to_string(ms) + " milliseconds";
}

bool holdsLineBreak(const std::string& text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

// Creation can fail and leave null; `post` checks for that before using either handle.
struct EasyHandle {
    CURL* handle = curl_easy_init();
    ~EasyHandle() { curl_easy_cleanup(handle); }
};
struct MultiHandle {
    CURLM* handle = curl_multi_init();
    ~MultiHandle() { curl_multi_cleanup(handle); }
};
struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void append(const std::string& line)
    {
        // A failed append returns null and leaves the old list intact, so `list` is overwritten
        // only on success and the destructor can still free it.
        if (curl_slist* grown = curl_slist_append(list, line.c_str()))
            list = grown;
        else
            throw std::bad_alloc();
    }
};
/// Keeps the transfer attached to its multi handle for exactly as long as both live.
struct Attachment {
    CURLM* multi;
    CURL* easy;
    Attachment(CURLM* m, CURL* e) : multi(m), easy(e) { curl_multi_add_handle(multi, easy); }
    ~Attachment() { curl_multi_remove_handle(multi, easy); }
};

// Never returns. Cases that break out of the switch end in the general failure at the bottom.
[[noreturn]] void fail(CURLcode code, const char* detailBuffer, const Transfer& transfer,
                       const HttpRequest& request)
{
    // libcurl's words (a host it could not resolve, a TLS library's complaint) name nothing the
    // golfer can act on: they travel as the error's detail, for the log.
    const std::string detail = detailBuffer[0] ? detailBuffer : curl_easy_strerror(code);
    using Kind = TransportError::Kind;
    switch (code) {
    case CURLE_ABORTED_BY_CALLBACK:
        throw SwingModel::CancellationError();
    case CURLE_WRITE_ERROR:
        // Without the overflow flag a write error has no known cause here and falls to the general
        // message.
        if (transfer.overflowed)
            throw TransportError(Kind::replyTooLarge,
                                 "The coaching service's reply was larger than " +
                                     std::to_string(transfer.cap) + " bytes, so it was not read.",
                                 detail);
        break;
    case CURLE_OPERATION_TIMEDOUT:
        throw TransportError(Kind::timedOut,
                             "The coaching service did not answer within " +
                                 describeDuration(request.timeout) + ".",
                             detail);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        throw TransportError(
            Kind::unreachable,
            "The coaching service could not be reached. Check the network connection.", detail);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
        throw TransportError(Kind::insecure,
                             "A secure connection to the coaching service could not be made.",
                             detail);
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        throw TransportError(Kind::incomplete,
                             "The connection closed before the coaching service's whole reply "
                             "arrived.",
                             detail);
    case CURLE_UNSUPPORTED_PROTOCOL:
        throw TransportError(Kind::failed, "Only secure (https) addresses are used for coaching.",
                             detail);
    default:
        break;
    }
    throw TransportError(Kind::failed, "The request to the coaching service failed.", detail);
}

} // namespace

CurlTransport::CurlTransport(Options options) : options_(std::move(options))
{
    initialiseCurlOnce();
}

std::shared_ptr<HttpTransport> CurlTransport::shared()
{
    // A local static is initialised once even when several threads arrive together.
    static const auto transport = std::make_shared<CurlTransport>();
    return transport;
}

// Calls share only `options_`, which is not changed here, so each has its own connection state. An
// HTTP error status is not a failure at this level: it is returned with its body for the caller to
// judge.
HttpResponse CurlTransport::post(const HttpRequest& request, std::stop_token stop)
{
    SwingModel::throwIfCancelled(stop);
    // libcurl does not copy the header list, so it is declared before the handles and is freed
    // after them.
    HeaderList headers;
    for (const auto& [name, value] : request.headers) {
        // A line break inside a name or value would start a further header line, so the request is
        // refused before any handle exists.
        if (holdsLineBreak(name) || holdsLineBreak(value) || name.empty())
            throw TransportError(TransportError::Kind::failed,
                                 "A request header held a line break, so nothing was sent.");
        headers.append(name + ": " + value);
    }
    // Without this libcurl waits for "100 Continue" before sending a large body.
    headers.append("Expect:");

    EasyHandle easy;
    MultiHandle multi;
    if (!easy.handle || !multi.handle)
        throw std::bad_alloc();
    Transfer transfer{{}, options_.maximumReplyBytes, false, stop};
    char detail[CURL_ERROR_SIZE] = {};

    CURL* e = easy.handle;
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its timeouts, which would be unsuitable in a program
    // with several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to name the host being contacted.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options_.certificateAuthorities)
        curl_easy_setopt(e, CURLOPT_CAINFO, options_.certificateAuthorities->c_str());
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    // The body is not copied, so `request` must stay alive until the transfer ends; the explicit
    // size below spares libcurl from looking for a terminating zero.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.list);
    // Limits the whole transfer, from connecting to the last byte, not just the wait for a first
    // answer.
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    // Progress calls are off by default; without this line `progress` would never run.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, detail);

    // Declared after both handles, so it is destroyed first and detaches the transfer before
    // either is cleaned up.
    Attachment attachment(multi.handle, e);
    // The progress callback ends a transfer that is moving; the wake-up ends a wait on a
    // silent server at once instead of at the next poll.
    std::stop_callback wake(stop, [m = multi.handle] { curl_multi_wakeup(m); });
    int running = 1;
    while (running) {
        // Does what work is possible without waiting. Its return value covers the multi handle
        // only; the transfer's own result is read after the loop.
        if (curl_multi_perform(multi.handle, &running) != CURLM_OK)
            throw TransportError(TransportError::Kind::failed,
                                 "The request to the coaching service could not be run.");
        // A stop seen here wins even if the last step completed the reply, which is then
        // discarded.
        SwingModel::throwIfCancelled(stop);
        // Sleeps until there is socket activity, a wake-up or 100 ms have passed, so the loop does
        // not spin.
        if (running)
            curl_multi_poll(multi.handle, nullptr, 0, 100, nullptr);
    }

    CURLcode result = CURLE_OK;
    int left = 0;
    // Only one transfer is attached, so at most one finished message supplies the result.
    while (CURLMsg* message = curl_multi_info_read(multi.handle, &left))
        if (message->msg == CURLMSG_DONE)
            result = message->data.result;
    if (result != CURLE_OK)
        fail(result, detail, transfer, request);

    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    return {status, std::move(transfer.body)};
}

} // namespace Coaching
