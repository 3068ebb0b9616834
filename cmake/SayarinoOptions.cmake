# sayarino_options: the INTERFACE target every library, program, test and benchmark of ours
# links. It carries the warnings, the strict Qt string handling and, on request, the
# sanitizers; the program and the fuzz project (fuzz/) include this one module, so their
# strictness cannot drift apart.
#
# Set before including:
#   SAYARINO_WERROR    warnings are errors
#   SAYARINO_SANITIZE  AddressSanitizer and UndefinedBehaviorSanitizer
#   SAYARINO_FUZZ      libFuzzer's coverage instrumentation as well (clang only); implies the
#                      sanitizers, with every report ending the run

add_library(sayarino_options INTERFACE)
target_compile_options(sayarino_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wold-style-cast -Woverloaded-virtual -Wcast-qual)
if(SAYARINO_WERROR)
    target_compile_options(sayarino_options INTERFACE -Werror)
endif()
target_compile_definitions(sayarino_options INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_FOREACH
    QT_NO_KEYWORDS
    QT_STRICT_ITERATORS
    QT_USE_QSTRINGBUILDER
    QT_DISABLE_DEPRECATED_UP_TO=0x060400)

if(SAYARINO_FUZZ)
    target_compile_options(sayarino_options INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
        -fno-omit-frame-pointer -g)
    target_link_options(sayarino_options INTERFACE -fsanitize=address,undefined)
elseif(SAYARINO_SANITIZE)
    target_compile_options(sayarino_options INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(sayarino_options INTERFACE -fsanitize=address,undefined)
endif()
