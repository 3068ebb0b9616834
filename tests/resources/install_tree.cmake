# cmake -DBUILD_DIR=… -DSTAGE=… -P install_tree.cmake: a fresh `cmake --install` into STAGE, and
# the program and the files the desktop looks for must be there.
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE}
    RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(file
        bin/sayarino
        share/applications/io.github.velmora.sayarino.desktop
        share/metainfo/io.github.velmora.sayarino.metainfo.xml
        share/icons/hicolor/16x16/apps/sayarino.png
        share/icons/hicolor/32x32/apps/sayarino.png
        share/icons/hicolor/48x48/apps/sayarino.png
        share/icons/hicolor/64x64/apps/sayarino.png
        share/icons/hicolor/128x128/apps/sayarino.png
        share/icons/hicolor/256x256/apps/sayarino.png
        share/man/man1/sayarino.1
        share/doc/sayarino/LICENSE)
    if(NOT EXISTS ${STAGE}/${file})
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()
