// vxDLLGetEffInfo: the effect's description for the host.
#include "plugin/api.h"
#include "plugin/dll_entry.h"
#include "res/texts.h"

extern "C" int32_t ROLL_CALL vxDLLGetEffInfo(EffInfo* info) {
    if (info == nullptr) return 1;
    unsigned char* record = reinterpret_cast<unsigned char*>(info);
    HINSTANCE module = RollModuleInstance();

    // The loads' results are not needed: a missing text leaves an empty field.
    LoadStringA(module, ROLL_TEXT_LABEL_ID, reinterpret_cast<LPSTR>(record + kEffInfoLabel),
                kEffInfoLabelCapacity);
    LoadStringA(module, ROLL_TEXT_NAME_ID, reinterpret_cast<LPSTR>(record + kEffInfoName),
                kEffInfoNameCapacity);
    LoadStringA(module, ROLL_TEXT_DESCRIPTION_ID, reinterpret_cast<LPSTR>(record + kEffInfoDescription),
                kEffInfoDescriptionCapacity);

    for (const EffInfoNumber& n : kEffInfoNumbers) RecordWriteU32(record, n.offset, n.value);
    return 1;
}
