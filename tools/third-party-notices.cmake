# Writes THIRD_PARTY_NOTICES.md: the Debian copyright files of the libraries the
# program links (and of the header-only ones compiled into it), then the npm
# licences the page build collected (Vite's licence list).
#   cmake -DPROGRAM=<executable> -DNPM_NOTICES=<web/dist/.vite/third-party-npm.json>
#         -DCOMPILED_IN="pkg;pkg" -DOUTPUT=<file> -P third-party-notices.cmake
cmake_minimum_required(VERSION 3.25)

foreach(input PROGRAM OUTPUT)
    if(NOT DEFINED ${input})
        message(FATAL_ERROR "third-party-notices: ${input} is required")
    endif()
endforeach()

file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES ${PROGRAM}
    RESOLVED_DEPENDENCIES_VAR libraries
    UNRESOLVED_DEPENDENCIES_VAR unresolved)

# dpkg records /lib paths on merged-/usr systems and /usr/lib paths elsewhere:
# ask for every spelling a library may be known by.
set(queries)
foreach(library IN LISTS libraries)
    file(REAL_PATH ${library} real)
    foreach(path ${library} ${real})
        list(APPEND queries ${path})
        if(path MATCHES "^/usr(/lib.*)$")
            list(APPEND queries ${CMAKE_MATCH_1})
        elseif(path MATCHES "^/lib")
            list(APPEND queries /usr${path})
        endif()
    endforeach()
endforeach()
list(REMOVE_DUPLICATES queries)

# Unknown paths make dpkg-query exit non-zero; the known ones are still listed.
execute_process(COMMAND dpkg-query -S ${queries}
    OUTPUT_VARIABLE owners ERROR_QUIET RESULT_VARIABLE ignored)
set(packages ${COMPILED_IN})
string(REPLACE "\n" ";" owner_lines "${owners}")
foreach(line IN LISTS owner_lines)
    if(NOT line MATCHES "^([^ ]+(, [^ ]+)*): /")
        continue()
    endif()
    string(REPLACE ", " ";" names "${CMAKE_MATCH_1}")
    foreach(name IN LISTS names)
        string(REGEX REPLACE ":.*$" "" name "${name}")
        list(APPEND packages ${name})
    endforeach()
endforeach()
list(REMOVE_DUPLICATES packages)
list(SORT packages)

set(text "# Third-party notices\n\nQuillmere is built from its own code and the open-source components below: the Debian\npackages whose libraries the program links or compiles in, with their copyright files, and the npm\npackages in its pages, with their licences.\n\n## Debian packages\n")
foreach(package IN LISTS packages)
    execute_process(COMMAND dpkg-query -W -f=\${Version} ${package}
        OUTPUT_VARIABLE version ERROR_QUIET RESULT_VARIABLE missing)
    set(copyright /usr/share/doc/${package}/copyright)
    string(APPEND text "\n### ${package} ${version}\n\n")
    if(EXISTS ${copyright})
        file(READ ${copyright} body)
        string(STRIP "${body}" body)
        string(APPEND text "````text\n${body}\n````\n")
    else()
        string(APPEND text "No copyright file is installed for this package.\n")
    endif()
endforeach()
if(unresolved)
    list(JOIN unresolved ", " names)
    string(APPEND text "\nLinked libraries not found at build time: ${names}.\n")
endif()

# Vite's licence list: [{name, version, identifier?, text?}], sorted by name.
if(DEFINED NPM_NOTICES AND EXISTS ${NPM_NOTICES})
    file(READ ${NPM_NOTICES} npm)
    string(APPEND text "\n## npm packages in the pages\n")
    string(JSON count LENGTH "${npm}")
    if(count GREATER 0)
        math(EXPR last "${count} - 1")
        foreach(i RANGE ${last})
            string(JSON name GET "${npm}" ${i} name)
            string(JSON version GET "${npm}" ${i} version)
            string(JSON licence ERROR_VARIABLE no_licence GET "${npm}" ${i} identifier)
            string(JSON body ERROR_VARIABLE no_body GET "${npm}" ${i} text)
            if(no_licence)
                set(licence "see the package")
            endif()
            string(APPEND text "\n### ${name} ${version}\n\nLicence: ${licence}\n\n")
            # Four backticks: licence texts hold three-backtick fences of their own.
            if(no_body)
                string(APPEND text "The package ships no licence file.\n")
            else()
                string(APPEND text "````text\n${body}\n````\n")
            endif()
        endforeach()
    endif()
else()
    string(APPEND text "\n## npm packages in the pages\n\nThe page build left no licence list.\n")
endif()

# Replaced whole, never seen half-written.
file(WRITE ${OUTPUT}.tmp "${text}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
