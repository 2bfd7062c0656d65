#pragma once
// What the web interface's CGI programs share: the request's parameters,
// the entry check of a page, page slots and templates.

#include <stdint.h>

#include <string>
#include <vector>

#include "remote/gateway/ZugGateway.h"
#include "remote/gateway/ZugWebGui.h"

namespace sp::remote::gui {

// Reads the request's parameters into cgi_prm (a request without any is
// fine: cgi_prm is then empty). A multipart form (an upload) is read whole
// when it is at most kUploadMax bytes; a larger one is not read (false),
// and the page key it holds is not seen.
bool readParams();
constexpr long kUploadMax = 256 * 1024;
// True when the request is a multipart form.
bool multipart();
// A parameter's value, URL-decoded ("" when absent or too long); of a
// multipart form, the value of its part.
std::string param(const char* name);
// Stores the uploaded file of part `name` at `path` (a path of the
// system, owner-only). False when the part is missing or empty (nothing is
// left at `path` then).
bool upload(const char* name, const std::string& path);
// The entry check of this request (mode 1: a user's request). True with
// the page key the next page carries; false when a page was already sent.
bool checkPage(int32_t mode, int32_t& key);
// The machine identifier ("" when none is set).
std::string machineId();
// Reads the parameters, checks the request (mode 1: a user's request) and
// runs the page with the next page key; 0 (the exit status of a CGI
// program that answered, whatever the page was). Started from a shell (no
// CGI environment) with "--help", it prints its usage instead; with any
// other argument there, it refuses it (exit code 2).
int runPage(int argc, char** argv, int32_t mode, int (*body)(int32_t key));
// The page slot holding the page key while the body runs: the error window
// leads back to the main window with it, whichever page failed.
constexpr int kMainKeySlot = 22;
// Sets page slot n (allocated, 1024 bytes) to a text, HTML-escaped or not.
void slot(int n, const std::string& text, bool escape = true);
// Sets page slot n to a form field's value: escaped for a quoted
// attribute, blanks kept as blanks.
void fieldSlot(int n, const std::string& value);
// The words of a check's refusal (ZUG_REFUSED_* and the row's character
// class): "is required", "takes digits and hyphens only", ...
std::string refusalWords(int32_t reason, int32_t cls);
// The error window of this request leads back to the form it came from:
// a POST of `program` with WinName `winName`, Typed=1 and the typed mail
// settings `typed` (MailSvr, MailTo, MailFrom, MailTimeout, MailRetry,
// MailRetryTerm; none for other forms), with the page key of the request.
constexpr int kBackFormSlot = 23;
void backToForm(const std::string& program, const std::string& winName, const std::vector<std::string>& typed = {});
// Sends a template of the template directory; a page of its own when the
// template fails. Frees slots 0 to 31.
int page(const char* name);

} // namespace sp::remote::gui
