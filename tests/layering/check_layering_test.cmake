# The layering check on a small tree: it must fail, and name exactly the
# includes that cross a layer's rules (none of the allowed ones).
#   cmake -DCHECK=<check_layering.cmake> -DFIXTURE=<tree> -P check_layering_test.cmake
execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${FIXTURE} -P "${CHECK}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with wrong includes:\n${output}")
endif()

set(expected
  "res/ids.h: #include \"app/window.h\""
  "platform/linux/channel.h: #include \"platform/windows/mm.h\""
  "platform/linux/channel.h: #include \"app/hub.h\""
  "platform/posix/stream.h: #include \"platform/linux/alsa.h\""
  "platform/posix/stream.h: #include \"platform/windows/mm.h\""
  "platform/shared.h: #include \"platform/linux/channel.h\""
  "protocol/codec.cpp: #include \"app/hub.h\""
  "protocol/codec.cpp: #include \"ui/dialog.h\""
  "midi/port.h: #include \"app/hub.h\""
  "engine/update.cpp: #include \"app/hub.h\""
  "engine/update.cpp: #include \"ui/dialog.h\""
  "app/device_list.h: #include \"tools/x/main.h\""
  "app/hub.cpp: #include \"sim/device.h\""
  "cli/table.cpp: #include \"app/hub.h\""
  "sim/device.cpp: #include \"app/hub.h\""
  "tools/x/main.cpp: #include \"tests/support/helper.h\""
  "tools/x/main.cpp: #include \"app/hub.h\"")
string(REGEX MATCHALL "[^\n ]+: #include \"[^\"]*\"" found "${output}")
if(NOT found STREQUAL expected)
  string(REPLACE ";" "\n  " found_lines "${found}")
  string(REPLACE ";" "\n  " expected_lines "${expected}")
  message(FATAL_ERROR "expected:\n  ${expected_lines}\nfound:\n  ${found_lines}\n\n${output}")
endif()
