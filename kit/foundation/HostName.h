#pragma once

#include "kit/foundation/Result.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

/// Host names as browsers read them. A host written in Unicode or with escapes goes to the
/// network in its ASCII form by UTS-46 non-transitional processing with its bidi and joiner
/// checks, the rule the URL standard gives browsers; every road that takes a host from outside
/// (the browser's links, in-app pages and their pictures) goes through here, so that what a
/// person reads is the host that is looked up. Any queue: pure functions.
namespace HostName {

/// The code of an Error for a host refused by the rule.
inline constexpr int kRefusedHost = 1;

/// Where the host stands in an absolute URL with an authority ("scheme://"): [first, second).
/// A bracketed IPv6 address keeps its brackets; a port and user are not part of it.
std::optional<std::pair<size_t, size_t>> hostRange(std::string_view url);

/// The host as it is looked up. A plain ASCII name comes back as written (an ACE label,
/// "xn--", is checked as the name it encodes); escapes are decoded and a name holding other
/// characters is converted; a bracketed host is an IPv6 address, kept as written. Refused, with
/// the reason and kRefusedHost, when it has no ASCII form by the rule (a zero-width joiner or
/// non-joiner where none may stand, a character no name may hold), when the form holds one of the
/// URL standard's forbidden domain code points (a delimiter, "%", a blank or control), or when a
/// bracketed host is no IPv6 address.
Result<std::string> asciiForm(std::string_view host);

/// The URL with its host in its ASCII form; the rest of it as written.
Result<std::string> withAsciiHost(std::string_view url);

} // namespace HostName
