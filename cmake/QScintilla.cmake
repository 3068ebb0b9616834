# QScintilla::QScintilla: the text area's engine, built from Debian's source of QScintilla
# (fetched by scripts/qscintilla into third_party/qscintilla2) with the patches of
# patches/qscintilla/series, as a static library.
#
# It is built once per tree, while configuring, into SAYARINO_QSCINTILLA_BUILDS/<hash>, the hash
# taken over the source, the patches and the build's own files; the normal and the sanitizer build
# of a tree share it, and a changed patch makes a new one. It is compiled with Debian's hardening
# flags (dpkg-buildflags) and without the sanitizers: it is not our code, and its speed is what the
# benchmarks measure.

set(SAYARINO_QSCINTILLA_SOURCE ${PROJECT_SOURCE_DIR}/third_party/qscintilla2 CACHE PATH
    "Debian's source of QScintilla (scripts/qscintilla fetches it)")
set(SAYARINO_QSCINTILLA_BUILDS ${PROJECT_SOURCE_DIR}/build-qscintilla CACHE PATH
    "Where the patched QScintilla is built, once per source and patches")
# Another list of the patches of patches/qscintilla, to measure some of them alone.
set(SAYARINO_QSCINTILLA_SERIES ${PROJECT_SOURCE_DIR}/patches/qscintilla/series CACHE FILEPATH
    "The patches of patches/qscintilla to apply, in order")

function(sayarino_build_qscintilla)
    set(source ${SAYARINO_QSCINTILLA_SOURCE})
    set(patches_dir ${PROJECT_SOURCE_DIR}/patches/qscintilla)
    if(NOT EXISTS ${source}/src/qsciscintillabase.cpp)
        message(FATAL_ERROR "QScintilla's source is not in ${source}: run scripts/qscintilla "
            "(scripts/setup does) to fetch Debian's source package qscintilla2.")
    endif()

    file(STRINGS ${SAYARINO_QSCINTILLA_SERIES} series REGEX "^[^#]")
    file(GLOB_RECURSE inputs LIST_DIRECTORIES false
        ${source}/src/*.cpp ${source}/src/*.h ${source}/scintilla/include/*
        ${source}/scintilla/src/*)
    list(SORT inputs)
    set(fingerprint "")
    foreach(file IN LISTS inputs)
        file(SHA256 ${file} sum)
        file(RELATIVE_PATH name ${source} ${file})
        string(APPEND fingerprint "${name} ${sum}\n")
    endforeach()
    foreach(file IN ITEMS ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
            ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/qscintilla/CMakeLists.txt ${SAYARINO_QSCINTILLA_SERIES})
        file(SHA256 ${file} sum)
        string(APPEND fingerprint "${file} ${sum}\n")
    endforeach()
    foreach(patch IN LISTS series)
        file(SHA256 ${patches_dir}/${patch} sum)
        string(APPEND fingerprint "${patch} ${sum}\n")
    endforeach()
    string(SHA256 hash "${fingerprint}")
    string(SUBSTRING ${hash} 0 16 hash)
    set(dir ${SAYARINO_QSCINTILLA_BUILDS}/${hash})
    set(library ${dir}/install/lib/libqscintilla2_sayarino.a)

    # A new patch or a changed source means a new configure, and so a new build.
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        ${SAYARINO_QSCINTILLA_SERIES} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/qscintilla/CMakeLists.txt)
    foreach(patch IN LISTS series)
        set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
            ${patches_dir}/${patch})
    endforeach()

    file(MAKE_DIRECTORY ${SAYARINO_QSCINTILLA_BUILDS})
    # Two builds of the tree configured at once wait for each other here, not build it twice.
    file(LOCK ${SAYARINO_QSCINTILLA_BUILDS}/${hash}.lock GUARD FUNCTION TIMEOUT 3600)
    if(NOT EXISTS ${dir}/done)
        message(STATUS "QScintilla: building the patched library into ${dir}")
        file(REMOVE_RECURSE ${dir})
        file(MAKE_DIRECTORY ${dir}/source)
        file(COPY ${source}/src ${source}/scintilla ${source}/LICENSE DESTINATION ${dir}/source)
        foreach(patch IN LISTS series)
            execute_process(COMMAND patch -p1 --batch --forward --no-backup-if-mismatch --quiet
                    -i ${patches_dir}/${patch}
                WORKING_DIRECTORY ${dir}/source RESULT_VARIABLE failed OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
            if(failed)
                message(FATAL_ERROR "QScintilla: ${patch} does not apply:\n${out}")
            endif()
        endforeach()

        # Debian's flags, every hardening feature on, as debian/rules builds the program.
        set(flags "")
        foreach(kind IN ITEMS CPPFLAGS CXXFLAGS)
            execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                    dpkg-buildflags --get ${kind}
                WORKING_DIRECTORY ${dir} OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
            string(APPEND flags " ${value}")
        endforeach()
        string(STRIP "${flags}" flags)

        set(jobs $ENV{CMAKE_BUILD_PARALLEL_LEVEL})
        if(NOT jobs)
            cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
        endif()
        execute_process(COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/qscintilla
                -B ${dir}/build -G ${CMAKE_GENERATOR} -DCMAKE_BUILD_TYPE=None
                -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${flags}"
                -DCMAKE_PREFIX_PATH=${CMAKE_PREFIX_PATH} -DCMAKE_INSTALL_PREFIX=${dir}/install
                -DQSCINTILLA_SOURCE=${dir}/source
            OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE failed)
        if(NOT failed)
            execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir}/build --parallel ${jobs}
                OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE failed)
        endif()
        if(NOT failed)
            execute_process(COMMAND ${CMAKE_COMMAND} --install ${dir}/build
                OUTPUT_QUIET ERROR_VARIABLE out RESULT_VARIABLE failed)
        endif()
        if(failed)
            message(FATAL_ERROR "QScintilla: the build in ${dir}/build failed:\n${out}")
        endif()
        # The objects are in the library now; a changed patch makes a new folder.
        file(REMOVE_RECURSE ${dir}/build)
        file(TOUCH ${dir}/done)
    endif()

    add_library(QScintilla::QScintilla STATIC IMPORTED GLOBAL)
    set_target_properties(QScintilla::QScintilla PROPERTIES
        IMPORTED_LOCATION ${library}
        INTERFACE_INCLUDE_DIRECTORIES ${dir}/install/include
        INTERFACE_LINK_LIBRARIES Qt6::Widgets)
    set(SAYARINO_QSCINTILLA_DIR ${dir} PARENT_SCOPE)
endfunction()

sayarino_build_qscintilla()
