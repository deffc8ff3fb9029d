# Fails when an inner layer links or includes an outer one: the logic (platform interfaces,
# service, detect, core, update) must build without the desktop, and only the application's start and
# the tests of the real pieces reach the Linux implementations.
#   cmake -DGRAPH=<build>/layer-graph.txt -DSOURCE_DIR=<source> -P check-layers.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT GRAPH OR NOT SOURCE_DIR)
    message(FATAL_ERROR "usage: cmake -DGRAPH=file -DSOURCE_DIR=dir -P check-layers.cmake")
endif()

# What each layer may link among our own libraries.
set(allowed_vornic_platform "")
set(allowed_vornic_service "vornic_platform")
set(allowed_vornic_detect "vornic_platform")
set(allowed_vornic_core "vornic_platform;vornic_service")
set(allowed_vornic_update "vornic_platform;vornic_service;vornic_core")
set(allowed_vornic_app "vornic_platform;vornic_service;vornic_detect;vornic_core;vornic_update")
set(desktop_layers vornic_platform vornic_service vornic_detect vornic_core vornic_update)
# Libraries of the desktop, by target or file name (case is ignored).
set(desktop_pattern "qt6::(gui|widgets|dbus)|keychain|gst|pulse|yuv|xcb|x11|atspi|glib|gio")

# What each folder may include among our own folders; "platform" never means platform/linux.
set(folders_platform "platform")
set(folders_service "platform;service")
set(folders_detect "platform;detect")
set(folders_core "platform;service;core")
set(folders_update "platform;service;core;update")
set(folders_app "platform;service;detect;core;update;app")
# Headers of the desktop's libraries.
set(desktop_header_pattern
    "^(QtWidgets|QtGui|QtDBus|gst|pulse|xcb|X11|atspi|glib|gio|libyuv|qt6keychain)/|^Q(Widget|Application|GuiApplication|Screen|Window|Pixmap|Image|Painter|Color|Font|Icon|Palette|DBus[A-Za-z]*)$|^libyuv")

get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

set(breaches)

file(STRINGS "${GRAPH}" lines)
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([^:]+): (.*)$")
        continue()
    endif()
    set(target "${CMAKE_MATCH_1}")
    set(closure "${CMAKE_MATCH_2}")
    foreach(dependency IN LISTS closure)
        if(dependency MATCHES "^vornic_" AND NOT dependency IN_LIST allowed_${target})
            list(APPEND breaches "${target} links ${dependency}")
        endif()
        string(TOLOWER "${dependency}" lowered)
        if(target IN_LIST desktop_layers AND lowered MATCHES "${desktop_pattern}")
            list(APPEND breaches "${target} links ${dependency}")
        endif()
    endforeach()
endforeach()

foreach(folder platform service detect core update app)
    # Subfolders belong to their layer (app/preferences, platform/base); the Linux
    # implementations are the one place outside every layer.
    file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
    list(FILTER sources EXCLUDE REGEX "^${SOURCE_DIR}/platform/linux/")
    foreach(source IN LISTS sources)
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
        # The application's start is where the Linux pieces are chosen.
        if(shown STREQUAL "app/main.cpp")
            continue()
        endif()
        file(STRINGS "${source}" includes REGEX "^#include [<\"]")
        foreach(include IN LISTS includes)
            string(REGEX REPLACE "^#include [<\"]([^>\"]+)[>\"].*$" "\\1" header "${include}")
            if(include MATCHES "^#include \"")
                string(REGEX MATCH "^[^/]+" top "${header}")
                if(header MATCHES "^platform/linux/" OR NOT top IN_LIST folders_${folder})
                    list(APPEND breaches "${shown} includes ${header}")
                endif()
            elseif(NOT folder STREQUAL "app" AND header MATCHES "${desktop_header_pattern}")
                list(APPEND breaches "${shown} includes <${header}>")
            endif()
        endforeach()
    endforeach()
endforeach()

if(breaches)
    list(JOIN breaches "\n  " text)
    message(FATAL_ERROR "The layers are crossed:\n  ${text}")
endif()
message(STATUS "The layers hold.")
