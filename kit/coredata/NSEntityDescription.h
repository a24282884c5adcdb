#pragma once

#include <string>
#include <vector>

enum class NSAttributeType { String, Integer, Double, Boolean, Date, Binary };

struct NSAttributeDescription {
    std::string name;
    NSAttributeType type {NSAttributeType::String};
};

/// One kind of stored record: a name and its typed attributes. Declared in code by the class
/// that owns the records and registered with CoreDataStack; names are plain identifiers
/// ([A-Za-z_][A-Za-z0-9_]*).
struct NSEntityDescription {
    std::string name;
    std::vector<NSAttributeDescription> attributes;

    const NSAttributeDescription* attribute(const std::string& attributeName) const {
        for (const auto& attribute : attributes)
            if (attribute.name == attributeName) return &attribute;
        return nullptr;
    }
};
