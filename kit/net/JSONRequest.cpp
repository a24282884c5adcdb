/*
 * Wraps HttpOperation for JSON: it asks for JSON, parses the body of a successful answer into a
 * Value and passes either that or the request's error to the caller. Parsing can also run on a
 * worker, with the result handed back on the main queue.
 */
#include "kit/net/JSONRequest.h"

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/Log.h"

namespace JSONRequest {

std::shared_ptr<HttpOperation> get(HttpRequest request, Completion completion) {
    // Replaces any Accept header the caller set.
    request.setHeader("Accept", "application/json");
    // The URL is copied for logging because the request is moved into the operation.
    const std::string url = request.url;
    auto operation = HttpOperation::create(
        std::move(request), [url, completion = std::move(completion)](Result<HttpResponse> response) {
            // Without a completion the request still runs; its answer is dropped.
            if (!completion) return;
            if (!response) {
                completion(response.error());
                return;
            }
            auto parsed = JSON::parse(response->body);
            // Only a redacted URL reaches the log, and the parse error still goes to the
            // completion.
            if (!parsed) logInfo("http", redactedURL(url) + ": the answer is not JSON");
            completion(std::move(parsed));
        });
    operation->start();
    return operation;
}

std::shared_ptr<HttpOperation> get(
    const std::string& url, const FormParameters& parameters, Completion completion) {
    return get(HttpRequest::get(url, parameters), std::move(completion));
}

void parseOffMainQueue(std::string text, Completion completion) {
    if (!completion) return;
    // Parsing runs on the global queue; runThenOnMain hands the result to the completion on the
    // main queue.
    DispatchQueue::global()->runThenOnMain(
        [text = std::move(text)] { return JSON::parse(text); }, std::move(completion));
}

} // namespace JSONRequest
