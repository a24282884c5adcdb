#include "engine/OctreeQuantizer.h"

#include <algorithm>

namespace engine {

OctreeQuantizer::OctreeQuantizer(int maxColors)
    : m_maxColors(std::max(maxColors, 16)) {
    m_reducible.fill(kNone);
    m_nodes.reserve(8192); // a photograph's tree without copies while it grows
}

void OctreeQuantizer::reset() {
    m_nodes.clear();
    m_freeNodes.clear();
    m_reducible.fill(kNone);
    m_root = kNone;
    newEpoch();
    m_leafCount = 0;
    m_lastColour = -1;
    m_lastLeaf = kNone;
}

int32_t OctreeQuantizer::makeNode(int level) {
    int32_t index;
    if (!m_freeNodes.empty()) {
        index = m_freeNodes.back();
        m_freeNodes.pop_back();
        m_nodes[index] = Node {};
    } else {
        index = static_cast<int32_t>(m_nodes.size());
        m_nodes.emplace_back();
    }
    Node& node = m_nodes[index];
    node.isLeaf = level == kLevels;
    if (node.isLeaf) {
        ++m_leafCount;
    } else {
        node.nextReducible = m_reducible[level];
        m_reducible[level] = index;
    }
    return index;
}

// The walk of a colour whose leaf is not known at once: from the root, or from the node of its
// top bits when that is known (the nodes above it are never leaves while it exists, so the walk
// from the root would pass through it).
void OctreeQuantizer::walk(uint8_t r, uint8_t g, uint8_t b) {
    const int32_t colour = (r << 16) | (g << 8) | b;
    if (m_root == kNone) m_root = makeNode(0);
    const int prefix = shortcutPrefix(r, g, b);
    int32_t current = m_root;
    int level = 0;
    const uint64_t shortcut = m_shortcuts[static_cast<size_t>(prefix)];
    if (static_cast<uint32_t>(shortcut >> 32) == m_epoch) {
        current = static_cast<int32_t>(shortcut);
        level = kShortcutLevel; // or a leaf above that level, where the walk ends at once
    }
    for (;; ++level) {
        if (level == kShortcutLevel || (level < kShortcutLevel && m_nodes[current].isLeaf))
            m_shortcuts[static_cast<size_t>(prefix)]
                = (static_cast<uint64_t>(m_epoch) << 32) | static_cast<uint32_t>(current);
        if (m_nodes[current].isLeaf) {
            countIn(current, colour, r, g, b);
            break;
        }
        int shift = 7 - level;
        int child = (((r >> shift) & 1) << 2) | (((g >> shift) & 1) << 1) | ((b >> shift) & 1);
        int32_t next = m_nodes[current].children[child];
        if (next == kNone) {
            next = makeNode(level + 1); // may move m_nodes: index again below
            m_nodes[current].children[child] = next;
        }
        current = next;
    }
    while (m_leafCount > m_maxColors)
        reduceTree();
}

void OctreeQuantizer::newEpoch() {
    if (++m_epoch == 0) { // after 2^32 epochs: old entries could match again
        m_shortcuts.fill(0);
        m_epoch = 1;
    }
}

void OctreeQuantizer::reduceTree() {
    m_lastLeaf = kNone;
    int level = kLevels - 1;
    while (level > 0 && m_reducible[level] == kNone)
        --level;
    int32_t index = m_reducible[level];
    Node& node = m_nodes[index];
    m_reducible[level] = node.nextReducible;
    if (level < kShortcutLevel) newEpoch(); // nodes the shortcuts may name are freed below

    uint64_t red = 0, green = 0, blue = 0;
    int children = 0;
    for (int32_t& child : node.children) {
        if (child == kNone) continue;
        const Node& leaf = m_nodes[child];
        red += leaf.redSum;
        green += leaf.greenSum;
        blue += leaf.blueSum;
        node.pixelCount += leaf.pixelCount;
        m_freeNodes.push_back(child);
        child = kNone;
        ++children;
    }
    node.isLeaf = true;
    node.redSum = red;
    node.greenSum = green;
    node.blueSum = blue;
    m_leafCount -= children - 1;
}

std::vector<PaletteColor> OctreeQuantizer::palette() const {
    std::vector<PaletteColor> out;
    palette(out);
    return out;
}

void OctreeQuantizer::palette(std::vector<PaletteColor>& out) const {
    out.clear();
    if (m_root != kNone) collect(m_root, out);
}

void OctreeQuantizer::collect(int32_t index, std::vector<PaletteColor>& out) const {
    const Node& node = m_nodes[index];
    if (node.isLeaf) {
        auto mean = [&](uint64_t sum) {
            double value = static_cast<double>(sum) / static_cast<double>(node.pixelCount) + 0.5;
            return static_cast<uint8_t>(std::min(255.0, value));
        };
        out.push_back({mean(node.redSum), mean(node.greenSum), mean(node.blueSum)});
        return;
    }
    for (int32_t child : node.children)
        if (child != kNone) collect(child, out);
}

} // namespace engine
