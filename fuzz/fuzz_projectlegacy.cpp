// Any bytes given to the reader of the older project form: no crash, no read out of
// bounds, no undefined behaviour, and the invariants of the loaded project hold.

#include "model/ProjectData.h"
#include "model/ProjectFile.h"

#include <QByteArrayView>

#include <cstdint>
#include <cstdlib>

using namespace clipvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ProjectData project;
    parseProjectLegacy(
        project, QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (project.ITEMS != project.items.size())
        std::abort();
    for (const PrjInfoTAG& item : project.items) {
        if (item.PATH.size() > 259 || item.EXCLUSIVE != 0)
            std::abort();
    }
    // What was read must also survive the times computed from it.
    project.extendByPriority();
    project.computeStatistics();
    return 0;
}
