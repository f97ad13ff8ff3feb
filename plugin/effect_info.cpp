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

    // The host's fixed numbers; 15 is the union of the four direction bits.
    RecordWriteU32(record, 196, 0);
    RecordWriteU32(record, 248, 0);
    RecordWriteU32(record, 200, 15);
    RecordWriteU32(record, 216, 0);
    RecordWriteU32(record, 220, 1);
    RecordWriteU32(record, 212, 9);
    RecordWriteU32(record, 264, 40);
    RecordWriteU32(record, 204, 8);
    RecordWriteU32(record, 208, 8);
    return 1;
}
