#pragma once
// Path templates of the log type table, filled without printf: "%d" takes
// the node number, a "%0Nx" the number (log id or file number), "%s" the
// text (temporary folder). A conversion without its value is left empty.

#include <string>

namespace sp::splog {

std::string fillTemplate(const char* tmpl, int node);
std::string fillTemplate(const char* tmpl, int node, unsigned number);
std::string fillTemplate(const char* tmpl, int node, const std::string& text);

} // namespace sp::splog
