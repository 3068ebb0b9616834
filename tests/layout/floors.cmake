# cmake -DROOT=<tree> -P tests/layout/floors.cmake: the includes of the program's sources run one
# way only, down. Every source stands on a floor of the list below, from the ground up: a header
# X.h and its source X.cpp are one unit on one floor, and a unit may include only the units on the
# floors below its own. Units joined by "+" share a floor and may include each other. So no two
# units include each other, by any way round. A new file takes its place here, on the floor just
# above what it needs; a file on no floor fails the check, as does an include that points up.
cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
    get_filename_component(ROOT ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)
endif()

set(floors "")
# floors_of(FOLDER unit…): the units of FOLDER, in order, each on a floor above the last.
macro(floors_of folder)
    foreach(entry IN ITEMS ${ARGN})
        string(REPLACE "+" ";" units "${entry}")
        list(TRANSFORM units PREPEND "${folder}/")
        list(JOIN units "+" joined)
        list(APPEND floors "${joined}")
    endforeach()
endmacro()

# The files: why things fail, the limits, the text area's UTF-8, waiting on the system and the
# memory left; the codec of code page 932, over the cores; replacing a file whole; the sentences
# the user reads; the sequential files Open and Save use, and the drives and folders.
floors_of(runtime/files
    error file_descriptor limits utf8_text patience memory
    pieces cp932/codepage932 cp932/tables cp932/survey cp932/decode cp932/encode
    replace_file
    messages
    sequential_files places)
# The windows' runtime: design values, and what the platform is asked for; windows and their
# registry; the controls, and how windows and controls present themselves to assistive
# technology; the program's start, its event loop, its drives and message box (the lists and the
# place they choose take their drives and event boundary from it); the handlers' vocabulary.
floors_of(runtime/gui
    design keys window_system platform_choice scintilla foreign_text
    forms
    controls choices key_commands text_box_input text_box_input_method text_box_reading text_box
    text_box_search text_box_clipboard text_box_accessible
    accessibility
    application lists+location_chooser
    services events)
# The program: its text files, the accessory windows, the main window, and the program that
# holds them.
floors_of(text_file target_path text_file)
floors_of(accessory form2 form4 find_replace)
floors_of(main_window form1)
floors_of(app identity form3 project main)

set(product runtime text_file accessory main_window app)

# The floor of a unit (a path from the root without its ending), or -1.
function(floor_of unit out)
    set(at 0)
    foreach(entry IN LISTS floors)
        string(REPLACE "+" ";" units "${entry}")
        if(unit IN_LIST units)
            set(${out} ${at} PARENT_SCOPE)
            return()
        endif()
        math(EXPR at "${at} + 1")
    endforeach()
    set(${out} -1 PARENT_SCOPE)
endfunction()

set(sources "")
foreach(folder IN LISTS product)
    file(GLOB_RECURSE found RELATIVE ${ROOT} ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
    list(APPEND sources ${found})
endforeach()

set(faults "")
foreach(source IN LISTS sources)
    get_filename_component(folder ${source} DIRECTORY)
    get_filename_component(stem ${source} NAME_WE)
    floor_of(${folder}/${stem} own)
    if(own LESS 0)
        string(APPEND faults "\n  ${source}: on no floor (tests/layout/floors.cmake lists them)")
        continue()
    endif()
    file(STRINGS ${ROOT}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" included "${line}")
        # Named from the including file's folder, or from the top of the tree.
        if(EXISTS ${ROOT}/${folder}/${included})
            get_filename_component(path ${ROOT}/${folder}/${included} ABSOLUTE)
        else()
            get_filename_component(path ${ROOT}/${included} ABSOLUTE)
        endif()
        file(RELATIVE_PATH path ${ROOT} ${path})
        get_filename_component(includedFolder ${path} DIRECTORY)
        get_filename_component(includedStem ${path} NAME_WE)
        set(unit ${includedFolder}/${includedStem})
        if(unit STREQUAL "${folder}/${stem}")
            continue()
        endif()
        floor_of(${unit} at)
        if(at LESS 0)
            string(APPEND faults "\n  ${source}: includes ${included}, on no floor")
        elseif(at GREATER own)
            string(APPEND faults "\n  ${source}: includes ${included}, which stands above it")
        endif()
    endforeach()
endforeach()

list(LENGTH sources count)
if(count EQUAL 0)
    message(FATAL_ERROR "floors: no sources under ${ROOT}")
elseif(faults)
    message(FATAL_ERROR "floors: includes that point up or out:${faults}")
endif()
message(STATUS "floors: ${count} files, every include points down")
