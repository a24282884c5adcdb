#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct GumboInternalNode;
namespace litehtml {
class document;
}

/// Bounds on what a page may ask of the layout engine, applied before layout. Elements nested
/// deeper than kMaxNestingDepth are refused: the parser takes time that grows with the square
/// of the depth, and layout recurses once per level. Two more things cost a multiple of the time
/// per level, and are bounded by writing the page out again where it asks too much: tables,
/// whose cells are measured several times for every table around them (18 nested tables in 270
/// bytes took half a minute), and selectors, which the engine matches against an element's
/// ancestors by trying every way (a 24-part selector over deep elements took seconds). Of tables
/// deeper than kMaxTableNesting cells only the content stays, in order, without the tables' boxes
/// or attributes; elements whose own style attribute makes them tables or cells count as tables.
/// Style rules with a selector of more than kMaxSelectorParts parts, and blocks nested more than
/// kMaxStyleNesting deep, are left out of style sheets. Any queue: pure functions.
namespace WebPageBounds {

constexpr int kMaxNestingDepth = 512;
constexpr int kMaxTableNesting = 4;
constexpr int kMaxSelectorParts = 8;
constexpr int kMaxStyleNesting = 4;

/// The page's text as the layout engine may take it: written out again within the bounds on
/// tables and style sheets where it needs to be; nothing for a page nested too deeply.
std::optional<std::string> boundedPage(const std::string& text);

/// Whether the parsed page asks for more than the bounds allow.
bool needsRewrite(const GumboInternalNode* root);

/// The parsed page written out again as HTML within the bounds. Comments are left out.
std::string rewrite(const GumboInternalNode* root);

/// A style sheet without the rules and blocks beyond the bounds.
std::string boundedStyleSheet(std::string_view css);

/// Bounds the table boxes of the layout engine's page by the style the engine computed for each
/// element, whatever gave it (markup, a style attribute, a style sheet, or the boxes the engine
/// adds around stray cells): of tables nested deeper than the bound only the content stays, in
/// order, in the nearest box that stays. Whether anything had to go.
bool boundTables(const std::shared_ptr<litehtml::document>& document);

} // namespace WebPageBounds
