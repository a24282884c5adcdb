#pragma once

#include <string>

struct GumboInternalNode;

/// Flattens tables nested too deeply to their content before a page is laid out: the layout engine
/// measures the content of a cell several times for every table around it, so the time a page
/// takes multiplies with each level (18 levels in 270 bytes took half a minute). Of tables deeper
/// than kMaxTableNesting cells only the content stays, in order, without the table's boxes or
/// attributes. Elements whose own style attribute makes them tables or cells count as tables.
/// Any queue: pure functions.
namespace WebTableFlattener {

constexpr int kMaxTableNesting = 4;

/// Whether a table, row or cell of the parsed page sits inside more than kMaxTableNesting cells.
bool hasDeepTables(const GumboInternalNode* root);

/// The parsed page written out again as HTML, with every table, row and cell inside more than
/// kMaxTableNesting cells replaced by its content. Comments are left out.
std::string flatten(const GumboInternalNode* root);

} // namespace WebTableFlattener
