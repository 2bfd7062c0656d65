#pragma once
// Path templates of the log type table, filled without printf: "%d" takes
// the node number, a "%0Nx" the number (log id or file number), "%s" the
// text (temporary folder). A conversion without its value is left empty.

#include <string>

// An error folder that is still being made holds this file (the error's
// collection mask, 8 bytes) until its own steps are done: the error-log
// check waits while it is there, and the next start of the log service
// finishes a folder left with it.
#define SPLOG_FOLDER_IN_PROGRESS ".in_progress"
// An error folder whose error record or unit inventory could not be stored
// whole (a full or failing log file system, or a kill while the folder was
// being made) holds this empty file: the folder keeps its SEL record's name
// and what could be stored, and the error-log check answers it with
// SPLOG_ERR_FILE_IO, never as complete. The trace names the folder.
#define SPLOG_FOLDER_INCOMPLETE ".incomplete"

namespace sp::splog {

std::string fillTemplate(const char* tmpl, int node);
std::string fillTemplate(const char* tmpl, int node, unsigned number);
std::string fillTemplate(const char* tmpl, int node, const std::string& text);

} // namespace sp::splog
