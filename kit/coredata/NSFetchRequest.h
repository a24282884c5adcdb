#pragma once

#include "kit/foundation/Value.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct NSSortDescriptor {
    std::string key;
    bool ascending {true};
};

/// What to fetch: the records of one entity whose attributes equal the given values (all of
/// them; a null value matches a missing one), in the order of the sort descriptors, at most
/// fetchLimit of them.
struct NSFetchRequest {
    std::string entityName;
    std::vector<std::pair<std::string, Value>> equalTo;
    std::vector<NSSortDescriptor> sortDescriptors;
    std::optional<size_t> fetchLimit;
};
