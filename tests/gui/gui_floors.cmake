# cmake -DDIR=runtime/gui -P gui_floors.cmake: the includes of runtime/gui run one way only. Its
# headers stand in floors, from the ground up; a file (X.h, or X.cpp beside it) may include only
# the headers before its own in this list, and of the rest of the tree only runtime/files. Headers
# joined by "+" are one part in two files, which may include each other. A new file takes its
# place here, on the floor of what it needs.
cmake_minimum_required(VERSION 3.25)

set(floors
    # design values, and what the platform is asked for
    design.h keys.h window_system.h platform_choice.h scintilla.h foreign_text.h
    # windows and their registry
    forms.h
    # the controls the windows are built from, and how windows and controls present themselves
    # to assistive technology
    controls.h text_box_input.h text_box_reading.h text_box.h text_box_clipboard.h text_box_accessible.h accessibility.h
    # the program's start, its event loop, its drives and message box; the lists and the place
    # they choose take their drives and event boundary from it
    application.h lists.h+location_chooser.h
    # the handlers' vocabulary
    services.h events.h)

# The place of a header in the list, or -1.
function(place_of header out)
    set(at 0)
    foreach(entry IN LISTS floors)
        string(REPLACE "+" ";" part "${entry}")
        if(header IN_LIST part)
            set(${out} ${at} PARENT_SCOPE)
            return()
        endif()
        math(EXPR at "${at} + 1")
    endforeach()
    set(${out} -1 PARENT_SCOPE)
endfunction()

file(GLOB sources RELATIVE ${DIR} ${DIR}/*.h ${DIR}/*.cpp)
set(faults "")
foreach(source IN LISTS sources)
    get_filename_component(stem ${source} NAME_WE)
    place_of(${stem}.h own)
    if(own LESS 0)
        string(APPEND faults "\n  ${source}: on no floor (gui_floors.cmake lists them)")
        continue()
    endif()
    file(STRINGS ${DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" included "${line}")
        string(REGEX REPLACE "^runtime/gui/" "" included "${included}")
        if(included MATCHES "^runtime/files/[^/]+$")
            continue()
        endif()
        place_of(${included} at)
        if(at LESS 0)
            string(APPEND faults "\n  ${source}: includes ${included}, outside the runtime")
        elseif(at GREATER own)
            string(APPEND faults "\n  ${source}: includes ${included}, which stands above it")
        endif()
    endforeach()
endforeach()

list(LENGTH sources count)
if(count EQUAL 0)
    message(FATAL_ERROR "gui_floors: no sources in ${DIR}")
elseif(faults)
    message(FATAL_ERROR "gui_floors: includes that point up or out:${faults}")
endif()
message(STATUS "gui_floors: ${count} files, every include points down")
