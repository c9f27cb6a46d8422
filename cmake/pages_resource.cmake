# Packs the built pages into a GResource C source, listing web/dist as it is at
# build time (the file names carry content hashes, so a list taken when CMake
# configured goes stale with the next page build).
#   cmake -DDIST=web/dist -DXML=pages.gresource.xml -DOUTPUT=pages_resource.c
#         -DCOMPILER=glib-compile-resources -P pages_resource.cmake
if(NOT EXISTS ${DIST}/index.html)
    message(FATAL_ERROR "web/dist is missing: build the pages first (bash tools/build-web.sh)")
endif()
file(GLOB_RECURSE files RELATIVE ${DIST} ${DIST}/*)
# Hidden files are the build's own records (.vite/manifest.json, .built).
list(FILTER files EXCLUDE REGEX "(^|/)\\.")
list(SORT files)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/app/quillmere/web\">\n")
foreach(file IN LISTS files)
    string(APPEND xml "    <file>${file}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n</gresources>\n")
file(WRITE ${XML} "${xml}")
execute_process(
    COMMAND ${COMPILER} --sourcedir=${DIST} --generate-source --manual-register
        --c-name quillmere_pages --target=${OUTPUT} ${XML}
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "glib-compile-resources failed on web/dist")
endif()
