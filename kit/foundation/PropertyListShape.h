#pragma once

#include <cstdint>
#include <span>

/// Checks on the raw bytes of a property list, made before the plist library reads them: the
/// library recurses once per level when it parses and frees a list, and copies an object once
/// for every reference to it, so a small hostile file could overflow the stack or fill memory.
/// Every walk here is a loop. Any queue: pure functions.
namespace PropertyListShape {

/// How deep a value may sit below the root (the root is at depth 0).
constexpr int kMaxDepth = 512;
/// How many values a list may hold once every shared reference is counted as a copy.
constexpr uint64_t kMaxValues = 100'000;
/// How many bytes of text and data a list may hold once shared references are copied.
constexpr uint64_t kMaxExpandedBytes = 128 * 1024 * 1024;

/// Whether an XML list can nest deeper than kMaxDepth or hold more than kMaxValues elements.
/// Errs on the side of refusing: every start tag counts, even inside comments.
bool xmlExceedsLimits(std::span<const uint8_t> bytes);

/// Whether a binary list's object graph, read from its top object, nests deeper than kMaxDepth,
/// refers to itself or expands past kMaxValues or kMaxExpandedBytes. Whatever this walk cannot
/// follow is left to the library to refuse.
bool binaryExceedsLimits(std::span<const uint8_t> bytes);

/// Whether a binary list has a dictionary key holding a NUL character, on which the plist
/// library aborts.
bool binaryKeysHoldNul(std::span<const uint8_t> bytes);

} // namespace PropertyListShape
