/*
 * Carries out one request on the calling thread. It builds the HTTP message from the Request and
 * gives an HTTPReadStream the cookies, body, TLS and proxy settings. It then runs the thread's run
 * loop in its own mode until the stream ends, fails, or the time-out passes. The stream's callback
 * appends body bytes to the Response and sets a done flag that the run loop's predicate watches.
 * Status, headers and cookies are read from the response header once the loop returns.
 */
#include "platform/net/URLLoader.h"

#include <memory>

#include "platform/foundation/RunLoop.h"
#include "platform/net/BodySource.h"
#include "platform/net/CookieStorage.h"
#include "platform/net/HTTPReadStream.h"
#include "platform/net/NetErrors.h"
#include "platform/net/ProxySettings.h"

namespace pf::net {
namespace {
// The stream is scheduled under this mode and the loop is run in it, so the wait serves this
// stream's mode.
constexpr const char* kLoaderMode = "pf.net.URLLoader";
}

URLLoader::Response URLLoader::sendSynchronousRequest(const Request& request) {
    Response out;
    std::optional<HTTPMessage> message = HTTPMessage::request(request.method, request.url);
    // When HTTPMessage::request refuses the method or URL, the failure is reported as an
    // unsupported URL, with the URL's text.
    if (!message) {
        out.error = networkError(kURLErrorUnsupportedURL, request.url.absoluteString());
        return out;
    }
    for (const auto& [name, value] : request.headers.fields()) message->headers().add(name, value);
    // A Cookie header set by the caller wins; stored cookies are added only when there is none.
    if (request.useCookies && !message->headers().contains("Cookie")) {
        std::vector<Cookie> cookies = CookieStorage::shared().cookiesForURL(request.url);
        if (!cookies.empty()) message->setHeaderField("Cookie", Cookie::requestHeaderValue(cookies));
    }
    std::shared_ptr<BodySource> body;
    if (!request.body.empty()) body = BodySource::fromData(request.body);

    auto stream = HTTPReadStream::create(*message, body);
    TLSSettings tls;
    tls.validatesCertificateChain = request.validatesSecureCertificate;
    stream->setTLSSettings(tls);
    std::optional<std::vector<Proxy>> proxies = ProxySettings::shared()->proxiesForURL(request.url);
    // nullopt means the proxy settings could not be evaluated, and the request fails. An empty
    // list means a direct connection; otherwise only the first proxy is used.
    if (!proxies) {
        out.error = networkError(kHTTPErrorProxyConnectionFailure, "the proxy settings cannot be used");
        return out;
    }
    if (!proxies->empty()) stream->setProxy(proxies->front());

    bool done = false;
    stream->setClient(kStreamEventHasBytesAvailable | kStreamEventEndEncountered | kStreamEventErrorOccurred,
                      [&](HTTPReadStream& s, StreamEvent event) {
                          if (event == kStreamEventHasBytesAvailable) {
                              std::uint8_t buf[16384];
                              long n;
                              // Reads until the stream has nothing more for now. The size test
                              // comes before the append, so the body never grows beyond
                              // maximumBodyBytes, and reaching the limit ends the exchange.
                              while ((n = s.read(buf, sizeof buf)) > 0) {
                                  if (out.body.size() + static_cast<std::size_t>(n) > request.maximumBodyBytes) {
                                      out.error = networkError(kURLErrorDataLengthExceedsMaximum);
                                      done = true;
                                      return;
                                  }
                                  out.body.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
                              }
                          } else if (event == kStreamEventErrorOccurred) {
                              out.error = s.error();
                              done = true;
                          } else {
                              // Only the end-of-stream event reaches here.
                              done = true;
                          }
                      });
    std::shared_ptr<RunLoop> loop = RunLoop::currentShared();
    stream->scheduleInRunLoop(loop, kLoaderMode);
    if (!stream->open()) {
        out.error = stream->error();
        return out;
    }
    // runUntil returns false when the time-out passes before done is set. An error already
    // recorded is kept rather than replaced by the time-out error.
    bool finished = loop->runUntil([&] { return done; }, request.timeoutSeconds, kLoaderMode);
    stream->unscheduleFromRunLoop(loop, kLoaderMode);
    if (!finished && !out.error) out.error = networkError(kURLErrorTimedOut);
    // Status, headers and cookies are taken whenever a response header arrived, even when the body
    // later failed or timed out.
    if (stream->responseHeader()) {
        const HTTPMessage& head = *stream->responseHeader();
        out.statusCode = head.statusCode();
        out.headers = head.headers();
        if (request.useCookies) CookieStorage::shared().setCookies(Cookie::cookiesFromResponseHeaders(head.headers(), request.url));
    }
    stream->close();
    return out;
}

}  // namespace pf::net
