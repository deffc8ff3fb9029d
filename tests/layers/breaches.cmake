# The layer check catches each way of crossing the layers and passes a clean tree: a small
# project of stand-in libraries and sources is built per case and checked.
#   cmake -DWORK=<scratch folder> -DTOOLS=<source>/tools/layers -P breaches.cmake
cmake_minimum_required(VERSION 3.25)

# Each case: name | extra CMake lines | a source file as "path=line" | what the check must say
# ("" = the check passes).
set(cases
    "clean||app/main.cpp=#include \"platform/linux/DesktopPlatform.h\"|"
    "core links the desktop through a private dependency|add_library(middle STATIC empty.cpp)\ntarget_link_libraries(middle PUBLIC Qt6::Widgets)\ntarget_link_libraries(vornic_core PRIVATE middle)||vornic_core links Qt6::Widgets"
    "service links the Linux platform|target_link_libraries(vornic_service PRIVATE vornic_platform_linux)||vornic_service links vornic_platform_linux"
    "platform links a desktop library file|target_link_libraries(vornic_platform PRIVATE /usr/lib/libpulse.so)||vornic_platform links /usr/lib/libpulse.so"
    "detect links the application|target_link_libraries(vornic_detect PUBLIC vornic_app)||vornic_detect links vornic_app"
    "core includes a Linux piece||core/Model.cpp=#include \"platform/linux/QtScreens.h\"|core/Model.cpp includes platform/linux/QtScreens.h"
    "service includes the model||service/Client.cpp=#include \"core/Dededada.h\"|service/Client.cpp includes core/Dededada.h"
    "detect includes a widget header||detect/Signals.h=#include <QWidget>|detect/Signals.h includes <QWidget>"
    "the updater links the Linux platform|target_link_libraries(vornic_update PRIVATE vornic_platform_linux)||vornic_update links vornic_platform_linux"
    "the updater includes a widget header||update/Install.cpp=#include <QWidget>|update/Install.cpp includes <QWidget>"
    "core links detection|target_link_libraries(vornic_core PUBLIC vornic_detect)||vornic_core links vornic_detect"
    "core includes detection||core/Model.cpp=#include \"detect/CallDetector.h\"|core/Model.cpp includes detect/CallDetector.h"
    "a foundation includes the model||platform/base/Settings.cpp=#include \"core/Dededada.h\"|platform/base/Settings.cpp includes core/Dededada.h"
    "a preferences page includes a Linux piece||app/preferences/Page.cpp=#include \"platform/linux/desktop/QtScreens.h\"|app/preferences/Page.cpp includes platform/linux/desktop/QtScreens.h"
    "core includes the updater||core/Quit.cpp=#include \"update/MacUpdate.h\"|core/Quit.cpp includes update/MacUpdate.h"
    "a window includes a Linux piece||app/Window.cpp=#include \"platform/linux/QtScreens.h\"|app/Window.cpp includes platform/linux/QtScreens.h"
)

set(failures)
set(index 0)
foreach(case IN LISTS cases)
    math(EXPR index "${index} + 1")
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 name)
    list(GET fields 1 extra)
    list(GET fields 2 source)
    list(GET fields 3 expected)
    string(REPLACE "\\n" "\n" extra "${extra}")

    set(tree "${WORK}/case${index}")
    file(REMOVE_RECURSE "${tree}")
    file(WRITE "${tree}/empty.cpp" "")
    foreach(folder platform service detect core update app)
        file(MAKE_DIRECTORY "${tree}/${folder}")
    endforeach()
    if(source MATCHES "^([^=]+)=(.*)$")
        file(WRITE "${tree}/${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}\n")
    endif()
    file(WRITE "${tree}/CMakeLists.txt" "cmake_minimum_required(VERSION 3.25)
project(layers LANGUAGES CXX)
include(\"${TOOLS}/LayerGraph.cmake\")
add_library(Qt6::Widgets INTERFACE IMPORTED)
foreach(layer platform platform_linux service detect core update app)
    add_library(vornic_\${layer} STATIC empty.cpp)
endforeach()
target_link_libraries(vornic_service PUBLIC vornic_platform)
target_link_libraries(vornic_core PUBLIC vornic_service)
target_link_libraries(vornic_update PUBLIC vornic_core)
target_link_libraries(vornic_app PUBLIC vornic_update Qt6::Widgets)
target_link_libraries(vornic_platform_linux PUBLIC vornic_platform Qt6::Widgets)
${extra}
vornic_write_layer_graph(OUTPUT \${CMAKE_BINARY_DIR}/layer-graph.txt
    TARGETS vornic_platform vornic_service vornic_detect vornic_core vornic_update vornic_app)
")
    execute_process(COMMAND "${CMAKE_COMMAND}" -S "${tree}" -B "${tree}/build"
        RESULT_VARIABLE configured OUTPUT_QUIET ERROR_VARIABLE configureErrors)
    if(NOT configured EQUAL 0)
        list(APPEND failures "${name}: the stand-in project did not configure: ${configureErrors}")
        continue()
    endif()
    execute_process(COMMAND "${CMAKE_COMMAND}" -DGRAPH=${tree}/build/layer-graph.txt
        -DSOURCE_DIR=${tree} -P "${TOOLS}/check-layers.cmake"
        RESULT_VARIABLE checked OUTPUT_VARIABLE said ERROR_VARIABLE said)
    if(expected STREQUAL "")
        if(NOT checked EQUAL 0)
            list(APPEND failures "${name}: the check failed a clean tree: ${said}")
        endif()
    elseif(checked EQUAL 0)
        list(APPEND failures "${name}: the check passed")
    else()
        string(FIND "${said}" "${expected}" at)
        if(at EQUAL -1)
            list(APPEND failures "${name}: expected \"${expected}\" in: ${said}")
        endif()
    endif()
endforeach()

if(failures)
    list(JOIN failures "\n" text)
    message(FATAL_ERROR "${text}")
endif()
message(STATUS "${index} cases as expected.")
