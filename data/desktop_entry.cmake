# Writes the desktop entry for a program installed at PROGRAM (an absolute path),
# at install time, when the prefix is known:
#   qm_write_desktop_entry(TEMPLATE OUTPUT PROGRAM WM_CLASS)
# The Exec value is always quoted, so a prefix with spaces or quotes still
# names the program: first the Exec field's own escapes (" ` $ \), then the
# desktop file's string escape of every backslash.
function(qm_write_desktop_entry template output program wm_class)
    string(REPLACE "\\" "\\\\" quoted "${program}")
    foreach(reserved "\"" "`" "$")
        string(REPLACE "${reserved}" "\\${reserved}" quoted "${quoted}")
    endforeach()
    string(REPLACE "\\" "\\\\" quoted "${quoted}")
    set(QM_EXEC "\"${quoted}\"")
    set(QM_WM_CLASS "${wm_class}")
    configure_file(${template} ${output} @ONLY)
endfunction()
