#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

struct PaletteColor {
    uint8_t r {0};
    uint8_t g {0};
    uint8_t b {0};
};

/// Octree colour quantiser: colours are added one at a time into a tree eight levels deep, and
/// whenever it holds more leaves than allowed the most recently made node of the deepest level
/// that has children is folded into a leaf. Built fresh for each frame. Any queue: plain value.
class OctreeQuantizer {
public:
    explicit OctreeQuantizer(int maxColors = 256);

    /// Empties the tree, keeping its memory for the next frame.
    void reset();
    /// Counts one colour: most colours land in a leaf found at once, the rest walk the tree.
    void addColor(uint8_t r, uint8_t g, uint8_t b) {
        const int32_t colour = (r << 16) | (g << 8) | b;
        int32_t leaf = colour == m_lastColour ? m_lastLeaf : kNone;
        if (leaf == kNone) {
            const uint64_t shortcut = m_shortcuts[static_cast<size_t>(shortcutPrefix(r, g, b))];
            if (static_cast<uint32_t>(shortcut >> 32) == m_epoch
                && m_nodes[static_cast<size_t>(static_cast<uint32_t>(shortcut))].isLeaf)
                leaf = static_cast<int32_t>(static_cast<uint32_t>(shortcut));
        }
        if (leaf == kNone) {
            walk(r, g, b);
            return;
        }
        countIn(leaf, colour, r, g, b);
    }
    int leafCount() const { return m_leafCount; }
    /// The leaves' mean colours (rounded), in the order of a depth-first walk by child index.
    std::vector<PaletteColor> palette() const;
    /// The same into out (cleared first).
    void palette(std::vector<PaletteColor>& out) const;

private:
    static constexpr int kLevels = 8;
    static constexpr int32_t kNone = -1;
    static constexpr int kShortcutLevel = 4;

    struct Node {
        uint64_t redSum {0};
        uint64_t greenSum {0};
        uint64_t blueSum {0};
        uint64_t pixelCount {0};
        bool isLeaf {false}; // beside the sums: a colour that lands in a leaf reads one line
        int32_t nextReducible {kNone};
        std::array<int32_t, 8> children {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone};
    };

    static int shortcutPrefix(int r, int g, int b) {
        return (r >> (8 - kShortcutLevel) << (2 * kShortcutLevel))
            | (g >> (8 - kShortcutLevel) << kShortcutLevel) | (b >> (8 - kShortcutLevel));
    }

    // Adds the colour to the leaf's sums; the next colour alike goes there at once.
    void countIn(int32_t leaf, int32_t colour, uint8_t r, uint8_t g, uint8_t b) {
        Node& node = m_nodes[static_cast<size_t>(leaf)];
        ++node.pixelCount;
        node.redSum += r;
        node.greenSum += g;
        node.blueSum += b;
        m_lastColour = colour;
        m_lastLeaf = leaf;
    }
    int32_t makeNode(int level);
    void walk(uint8_t r, uint8_t g, uint8_t b);
    void reduceTree();
    void newEpoch();
    void collect(int32_t node, std::vector<PaletteColor>& out) const;

    std::vector<Node> m_nodes;
    std::vector<int32_t> m_freeNodes;
    std::array<int32_t, kLevels + 1> m_reducible {};
    int32_t m_root {kNone};
    // By the colour's top four bits: the node of level 4 on its path, or the leaf above it, with
    // the epoch it was found in; an entry of an older epoch is empty. Freeing nodes of level 4
    // or above starts a new epoch.
    std::array<uint64_t, 1 << (3 * kShortcutLevel)> m_shortcuts {};
    uint32_t m_epoch {1};
    int m_leafCount {0};
    int m_maxColors {256};
    int32_t m_lastColour {-1};
    int32_t m_lastLeaf {kNone};
};

} // namespace engine
