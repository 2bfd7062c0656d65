// Any table text through the format factory, the check and (when the
// check passes) the compiler, as the table loader does it.

#include "hce/HAPTable.h"
#include "hce/TableData.h"
#include "hce/TblFmt.h"
#include "testsupport/TestRoot.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <memory>
#include <sstream>
#include <string>

using namespace sp::hce::hce;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Trace records of the run go to a root of its own (removed at its
    // end), never to /var.
    static sp::test::TempRoot root;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    auto* table = new TableData;
    std::istringstream in(text);
    table->loadFromStream(in);
    std::unique_ptr<TblFmtFactory> fmt(TblFmtFactory::getTblFmt("FUZZ", table));
    if (!fmt) {
        delete table;
        return 0;
    }
    if (fmt->checkFormat() == 0) {
        std::unique_ptr<HAPTable> compiled(fmt->createHAPTable());
        if (compiled) {
            // Every next index and jump index must name a command or -1.
            for (size_t i = 0; i < compiled->size(); ++i) {
                HAPTableCommand* c = compiled->getEntry(static_cast<int>(i));
                int next = c->getNextIndex();
                if (next < -1 || next >= static_cast<int>(compiled->size()))
                    abort();
                if (auto* h = dynamic_cast<TblCmdHAP*>(c))
                    if (h->isErrJump() && (h->jumpIndex < 0 || h->jumpIndex >= static_cast<int>(compiled->size())))
                        abort();
                if (auto* k = dynamic_cast<TblCmdCheck*>(c))
                    if (k->isErrJump() && (k->jumpIndex < 0 || k->jumpIndex >= static_cast<int>(compiled->size())))
                        abort();
            }
        }
    } else if (fmt->createHAPTable() != nullptr) {
        abort(); // a refused table is never compiled
    }
    return 0;
}
