#pragma once

#include "kit/foundation/Result.h"
#include "kit/foundation/Value.h"
#include "kit/net/HttpOperation.h"

#include <functional>
#include <memory>
#include <string>

/// A GET whose answer is a JSON document: the body, read as UTF-8, is parsed into a Value.
/// A failed request or a body that is not JSON completes with an error. Started at once from
/// the main queue; the completion runs there.
namespace JSONRequest {

using Completion = std::function<void(Result<Value>)>;

std::shared_ptr<HttpOperation> get(HttpRequest request, Completion completion);
std::shared_ptr<HttpOperation> get(
    const std::string& url, const FormParameters& parameters, Completion completion);

/// Parses a document's text on a worker, so that a big document never holds the main queue;
/// the completion runs on the main queue. Call from the main queue.
void parseOffMainQueue(std::string text, Completion completion);

} // namespace JSONRequest
