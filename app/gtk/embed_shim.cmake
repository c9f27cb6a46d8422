# Writes the bridge shim into a C++ source as one raw string.
file(READ ${INPUT} QM_SHIM)
string(FIND "${QM_SHIM}" ")QMSHIM\"" QM_CLASH)
if(NOT QM_CLASH EQUAL -1)
    message(FATAL_ERROR "bridge_shim.js holds the raw-string delimiter")
endif()
file(WRITE ${OUTPUT} "// Generated from bridge_shim.js; edit that file.\n#include \"app/gtk/gtk_bridge.hpp\"\n\nnamespace qm::app::gtk {\n\nchar const* const k_bridge_shim = R\"QMSHIM(${QM_SHIM})QMSHIM\";\n\n}\n")
