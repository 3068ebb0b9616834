# cmake -DAPPSTREAMCLI=… -DSTAGE=… -DOUT=… -P compose.cmake: what a software centre's catalogue
# makes of the installed tree. It must give exactly one component, with its icon, and raise no
# error or warning.
file(REMOVE_RECURSE ${OUT})
execute_process(
    COMMAND ${APPSTREAMCLI} compose --no-net --no-color --print-report=full --prefix=/
            --origin=sayarino --result-root=${OUT} --hints-dir=${OUT}/hints ${STAGE}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(NOT result EQUAL 0)
    message(FATAL_ERROR "appstreamcli compose failed: ${result}")
endif()
if(output MATCHES "(^|\n) *[EW]: ")
    message(FATAL_ERROR "appstreamcli compose raised errors or warnings")
endif()
file(GLOB catalogue ${OUT}/share/swcatalog/xml/*.xml.gz)
list(LENGTH catalogue files)
if(NOT files EQUAL 1)
    message(FATAL_ERROR "expected one catalogue file, found: ${catalogue}")
endif()
execute_process(COMMAND gzip -dc ${catalogue} OUTPUT_VARIABLE text RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot read ${catalogue}")
endif()
string(REGEX MATCHALL "<component[ >]" components "${text}")
list(LENGTH components count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one component, found ${count}:\n${text}")
endif()
# Software centres show the 64 and the 128 pixel icon; the catalogue keeps its own copies.
foreach(size 64x64 128x128)
    file(GLOB icon ${OUT}/share/swcatalog/icons/sayarino/${size}/*.png)
    if(NOT icon)
        message(FATAL_ERROR "the catalogue has no ${size} icon:\n${text}")
    endif()
endforeach()
