#pragma once

// The trace switches of the dialogs: on whenever the variable exists, whatever
// its value; each read once, at its first use.

namespace zorvik {

bool trace_savedata();  // ZORVIK_TRACE_SAVEDATA
bool trace_osk();       // ZORVIK_TRACE_OSK

}  // namespace zorvik
