#pragma once

#include <string>
#include <string_view>

struct GumboInternalNode;

/// Bounds on what a page may ask of the layout engine, applied before layout by writing the
/// page out again where it asks too much. Two things cost a multiple of the time per level:
/// tables, whose cells are measured several times for every table around them (18 nested
/// tables in 270 bytes took half a minute), and selectors, which the engine matches against an
/// element's ancestors by trying every way (a 24-part selector over deep elements took
/// seconds). Of tables deeper than kMaxTableNesting cells only the content stays, in order,
/// without the tables' boxes or attributes; elements whose own style attribute makes them tables
/// or cells count as tables. Style rules with a selector of more than kMaxSelectorParts parts,
/// and blocks nested more than kMaxStyleNesting deep, are left out of style sheets. Any queue:
/// pure functions.
namespace WebPageBounds {

constexpr int kMaxTableNesting = 4;
constexpr int kMaxSelectorParts = 8;
constexpr int kMaxStyleNesting = 4;

/// Whether the parsed page asks for more than the bounds allow.
bool needsRewrite(const GumboInternalNode* root);

/// The parsed page written out again as HTML within the bounds. Comments are left out.
std::string rewrite(const GumboInternalNode* root);

/// A style sheet without the rules and blocks beyond the bounds.
std::string boundedStyleSheet(std::string_view css);

} // namespace WebPageBounds
