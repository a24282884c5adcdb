/*
 * request and requestCount share one file-level counter, starting at zero, that only request
 * raises.
 */
#include "app/TimelineShareContent.h"

namespace {
int s_requests = 0;
}

void TimelineShareContent::request() {
    ++s_requests;
}

int TimelineShareContent::requestCount() {
    return s_requests;
}
