# Reads every quoted include of the program's folders and fails when one
# reaches a folder its layer may not use. Run as
#   cmake -DSOURCE_DIR=<tree> -P cmake/check_layering.cmake
#
# The layers, from the bottom: res/ and platform/ (the shared parts at its
# top, each backend family in a folder of its own, a POSIX system's also on
# platform/posix, which uses no other backend); protocol/ (the messages, the
# codec, the image); midi/ (the ports and the timer); engine/ (the update
# object and its events); app/ (the hub, an adapter of the events, and what
# the programs build around it); cli/ (the command lines, on nothing of
# ours); sim/; the front ends ui/, win32/, web/ and tools/. A folder may
# include itself and what lies below it; nothing below app/ includes app/
# or a front end. Of sim/, app/ includes only where the simulated port is
# chosen (the device list); of app/, sim/ includes nothing and tools/ only
# the session's interface. Tests, fuzzers and benchmarks may include
# anything.
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layering: give -DSOURCE_DIR=<tree>")
endif()

set(core_folders app engine midi protocol platform res)
set(allowed_res res)
set(allowed_protocol protocol platform res)
set(allowed_midi midi protocol platform res)
set(allowed_engine engine midi protocol platform res)
set(allowed_app ${core_folders} sim)
set(allowed_cli cli)
set(allowed_sim sim protocol platform res cli)
set(allowed_ui ui ${core_folders} sim cli)
set(allowed_win32 win32 ${core_folders} sim cli)
set(allowed_web web ${core_folders} sim cli)
set(allowed_tools tools ${core_folders} sim cli)
set(layers res platform protocol midi engine app cli sim ui win32 web tools)
# The backend folders that a backend's folder builds on besides its own:
# ALSA runs on the POSIX byte channel.
set(platform_linux_uses platform/posix)
set(our_folders ${layers} tests fuzz bench)
# The session, what it hands out (the hub, its devices, the window it opens
# on), the build's identity that every program shows, and the application
# object whose instance number each device of korvex-update --all claims.
set(session_interface app/updater_session.h app/vantor_updator_dlg.h app/device_list.h
    app/updater_window.h app/build_identity.h app/firmware_choice.h app/vantor_updator_app.h)
# The files of app/ where the simulated port is chosen.
set(app_sim_choice app/device_list.h app/device_list.cpp)

set(violations "")
foreach(layer ${layers})
  file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
       "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp" "${SOURCE_DIR}/${layer}/*.c")
  foreach(source ${sources})
    file(STRINGS "${SOURCE_DIR}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    get_filename_component(source_dir "${source}" DIRECTORY)
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
      if(NOT included MATCHES "/")
        continue() # beside the including file
      endif()
      string(REGEX REPLACE "/.*" "" target_folder "${included}")
      list(FIND our_folders "${target_folder}" index)
      if(index EQUAL -1)
        continue() # not one of ours
      endif()
      set(reason "")
      if(layer STREQUAL "platform")
        # The shared parts use no backend; a backend uses the shared parts
        # and its own folder only.
        get_filename_component(included_dir "${included}" DIRECTORY)
        if(NOT target_folder STREQUAL "platform")
          set(reason "platform/ includes nothing above it")
        elseif(NOT included_dir STREQUAL "platform" AND NOT included_dir STREQUAL source_dir)
          string(REPLACE "/" "_" source_key "${source_dir}")
          list(FIND ${source_key}_uses "${included_dir}" index)
          if(index EQUAL -1)
            set(reason "a backend's folder is its own: the shared parts and other backends do not include it")
          endif()
        endif()
      else()
        list(FIND allowed_${layer} "${target_folder}" index)
        if(index EQUAL -1)
          string(REPLACE ";" "/, " allowed "${allowed_${layer}}")
          set(reason "${layer}/ may include only ${allowed}/")
        elseif(layer STREQUAL "tools" AND target_folder STREQUAL "app" AND
               NOT included IN_LIST session_interface)
          set(reason "tools/ includes of app/ only the session's interface")
        elseif(layer STREQUAL "app" AND target_folder STREQUAL "sim" AND
               NOT source IN_LIST app_sim_choice)
          set(reason "app/ includes sim/ only where the simulated port is chosen")
        endif()
      endif()
      if(reason)
        string(APPEND violations "  ${source}: #include \"${included}\": ${reason}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes across the layers:\n${violations}")
endif()
message(STATUS "Layering: every include stays within its layer's rules")
